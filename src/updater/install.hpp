#pragma once
// The updater in the program: its state record. Call once at start-up. Its window handler
// (the update window closing) joins the shell's window-event hooks when it comes.
#include "shell/shell.hpp"

namespace vxl::updater {

void install(shell::Shell& shell);

}  // namespace vxl::updater
