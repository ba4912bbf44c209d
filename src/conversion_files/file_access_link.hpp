#pragma once
// The file-scope link over the shell components' FileAccess.
#include "conversion_files/file_scope_link.hpp"
#include "shell/components/file_scope.hpp"

namespace vxl::conversion_files {

// `access` must outlive the link (it is managed state, alive for the process).
FileScopeLink link_file_access(shell::FileAccess& access);

}  // namespace vxl::conversion_files
