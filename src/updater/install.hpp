#pragma once
// The updater in the program: its state record (with the configured version, endpoint and
// key) and its window handler. Call once at start-up.
#include "shell/shell.hpp"
#include "updater/update_state.hpp"

namespace vxl::updater {

void install(shell::Shell& shell, UpdateConfig config);

}  // namespace vxl::updater
