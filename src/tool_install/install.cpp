#include "tool_install/install.hpp"

namespace vxl::tool_install {

void install(shell::Shell& shell, VersionProbe probe) { shell.states().manage<ToolState>().probe = std::move(probe); }

}  // namespace vxl::tool_install
