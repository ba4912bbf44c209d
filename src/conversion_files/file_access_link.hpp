#pragma once
// The file-scope link over the shell components' FileAccess.
#include "conversion_files/file_scope_link.hpp"
#include "shell/components/file_scope.hpp"
#include "shell/shell.hpp"

namespace vxl::conversion_files {

// `access` must outlive the link (it is managed state, alive for the process).
FileScopeLink link_file_access(shell::FileAccess& access);

// Manages the link over the shell's FileAccess. Once, after the components are registered.
void install_file_access(shell::Shell& shell);

}  // namespace vxl::conversion_files
