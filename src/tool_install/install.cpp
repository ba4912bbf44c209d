/*
 * Obtains the shell's ToolState record and moves the version probe and tool checks into it.
 */
#include "tool_install/install.hpp"

namespace vxl::tool_install {

void install(shell::Shell& shell, VersionProbe probe, ToolChecks checks) {
  auto& state = shell.states().manage<ToolState>();
  state.probe = std::move(probe);
  state.checks = std::move(checks);
}

}  // namespace vxl::tool_install
