#pragma once
// The tool installation's commands that its records answer: the install queue's state, the
// check of a user-chosen tool program and forgetting the detected tools.
#include "shell/command.hpp"

namespace vxl::tool_install {

void register_tool_install_commands(shell::CommandTable& table);

}  // namespace vxl::tool_install
