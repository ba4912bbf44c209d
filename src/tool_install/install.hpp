#pragma once
// The tool installation in the program: its state record, with the version probe that
// detection and the tool-path check run. Call once at start-up.
#include "shell/shell.hpp"
#include "tool_install/tool_state.hpp"

namespace vxl::tool_install {

void install(shell::Shell& shell, VersionProbe probe);

}  // namespace vxl::tool_install
