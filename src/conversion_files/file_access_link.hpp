#pragma once
// The file-scope link over the shell components' FileAccess.
#include "conversion_files/file_scope_link.hpp"
#include "shell/components/file_scope.hpp"
#include "shell/shell.hpp"

namespace vxl::conversion_files {

// `access` must outlive the link (it is managed state, alive for the process).
FileScopeLink link_file_access(shell::FileAccess& access);

// Manages the link over the shell's FileAccess and removes what a destroyed window's page
// staged and left. Once, after the components are registered and after the conversion jobs'
// handler, so that the window's conversions are cancelled before their files go.
void install(shell::Shell& shell);

}  // namespace vxl::conversion_files
