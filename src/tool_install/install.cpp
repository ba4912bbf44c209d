#include "tool_install/install.hpp"

#include "tool_install/tool_state.hpp"

namespace vxl::tool_install {

void install(shell::Shell& shell) { shell.states().manage<ToolState>(); }

}  // namespace vxl::tool_install
