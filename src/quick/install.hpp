#pragma once
// Quick convert in the program: its state record. Call once at start-up. Its progress
// tracking of FFmpeg runs plugs into the tool runner's hooks when it comes.
#include "shell/shell.hpp"

namespace vxl::quick {

void install(shell::Shell& shell);

}  // namespace vxl::quick
