#include "app/window_events.hpp"

#include "log_window/log_window.hpp"
#include "settings_window/settings_window.hpp"
#include "setup_window/setup_window.hpp"
#include "window_preferences/window_preferences.hpp"

namespace vxl::app {

void handle_window_event(shell::App& app, const shell::WindowEvent& event) {
  log_window::close_log_window(app, event);
  settings_window::close_settings_window(app, event);
  setup_window::on_setup_window_event(app, event);
  window_preferences::on_main_window_event(app, event);
}

}  // namespace vxl::app
