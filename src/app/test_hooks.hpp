#pragma once
// Test-only commands (built with VXL_TEST_HOOKS, declared for the test-hook audience, which
// the program answers only under --automation): one whose arguments cover every binder kind,
// one that opens a window with a given label and page, and one that injects the drag-drop
// event into a window.
#include "shell/command.hpp"

namespace vxl::app {

// Set once at start-up from the command line.
void set_automation(bool enabled);
bool automation();

void register_test_hook_commands(shell::CommandTable& table);

}  // namespace vxl::app
