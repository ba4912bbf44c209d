#pragma once
// The global window-event hook: every window event of every window passes each module that
// reacts to windows coming and going.
#include "shell/app.hpp"
#include "shell/window.hpp"

namespace vxl::app {

void handle_window_event(shell::App& app, const shell::WindowEvent& event);

}  // namespace vxl::app
