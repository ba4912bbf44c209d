#pragma once
// The update commands and the update window's event handling.
#include "shell/command.hpp"
#include "shell/window.hpp"

namespace vxl::updater {

void register_updater_commands(shell::CommandTable& table);

// Keeps `update` open while a package is downloaded, verified or installed, tells every window
// when it is gone, and forgets the converter's busy report when `main` is destroyed.
void on_update_window_closed(shell::App& app, const shell::WindowEvent& event);

}  // namespace vxl::updater
