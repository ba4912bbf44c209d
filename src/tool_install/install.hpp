#pragma once
// The tool installation in the program: its state record. Call once at start-up.
#include "shell/shell.hpp"

namespace vxl::tool_install {

void install(shell::Shell& shell);

}  // namespace vxl::tool_install
