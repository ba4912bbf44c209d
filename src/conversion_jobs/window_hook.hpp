#pragma once
// The conversion jobs' window handler: when a window is destroyed, every conversion it
// registered is cancelled (ending its process trees and deleting its tracked files) and then
// leaves the registry once no process of it is left, so it does not hold back an update for
// the rest of the process's life.
#include "shell/app.hpp"
#include "shell/window.hpp"

namespace vxl::conversion_jobs {

void handle_window_event(shell::App& app, const shell::WindowEvent& event);

}  // namespace vxl::conversion_jobs
