#pragma once
// The application core's window handlers, handed to the global window-event hook (which the
// conversion jobs module runs: it calls them in a fixed order, then cancels a destroyed
// window's conversions).
namespace vxl::app {

// Before the first window exists.
void install_window_handlers();

}  // namespace vxl::app
