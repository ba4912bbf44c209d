#pragma once
// The program's own commands: one table, filled once by every module's
// register_<module>_commands (the test-only commands included in a test-hooks build), and the
// dispatcher the shell calls for names without a component prefix.
#include "shell/command.hpp"
#include "shell/dispatch.hpp"

namespace vxl::app {

const shell::CommandTable& command_table();

// Answers false when the name is no command of the table. Own command names are 9 to 32 bytes
// long and match exactly, letter case included.
[[nodiscard]] bool invoke_handler(shell::App& app, shell::Invocation invocation);

}  // namespace vxl::app
