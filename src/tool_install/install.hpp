#pragma once
// The tool installation in the program: its state record, with the version probe that
// detection and the tool-path check run, and the tool checks a dependency download ends with.
// Call once at start-up.
#include "shell/shell.hpp"
#include "tool_install/tool_state.hpp"

namespace vxl::tool_install {

void install(shell::Shell& shell, VersionProbe probe, ToolChecks checks = {});

}  // namespace vxl::tool_install
