/*
 * Enters the window handlers of four other modules into the conversion jobs module's shared
 * services.
 */
#include "app/window_events.hpp"

#include "conversion_jobs/neighbours.hpp"
#include "log_window/log_window.hpp"
#include "settings_window/settings_window.hpp"
#include "setup_window/setup_window.hpp"
#include "window_preferences/window_preferences.hpp"

namespace vxl::app {

void install_window_handlers() {
  // Must stay a reference: a copy would take the four assignments and be dropped on return.
  auto& services = conversion_jobs::neighbour_services();
  services.on_main_window_event = window_preferences::on_main_window_event;
  services.on_setup_window_event = setup_window::on_setup_window_event;
  services.close_settings_window = settings_window::close_settings_window;
  services.close_log_window = log_window::close_log_window;
}

}  // namespace vxl::app
