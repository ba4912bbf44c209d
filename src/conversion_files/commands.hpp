#pragma once
// The converter's file commands: committing outputs, its own temporary files, the keeping
// copy, and the admission of preview files.
#include "shell/command.hpp"

namespace vxl::conversion_files {

void register_conversion_files_commands(shell::CommandTable& table);

}  // namespace vxl::conversion_files
