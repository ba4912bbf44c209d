/*
 * Opens the main window and passes files to it through a queue in the shared quick state. Files
 * are queued before the window is opened and the event sent, so a page that reacts to either one
 * finds them waiting.
 */
#include "quick/handover.hpp"

#include "quick/background.hpp"
#include "shell/log.hpp"
#include "window_preferences/window_preferences.hpp"

namespace vxl::quick {

Result<void> open_main_window(shell::App& app) {
  *hold(quick_state(app).background_mode) = false;
  return window_preferences::open_main_window(app);
}

void open_files_in_main_window(shell::App& app, const std::vector<std::string>& files) {
  auto& state = quick_state(app);
  if (state.desktop.allow)
    for (const auto& file : files) state.desktop.allow(file, false);
  {
    // The block ends the hold on the queue before the window is opened.
    auto waiting = hold(state.open_files);
    waiting->insert(waiting->end(), files.begin(), files.end());
  }
  if (auto opened = open_main_window(app); !opened) {
    shell::logger("app_lib::quick")->error("Couldn't open the main window: {}", opened.error());
    return;
  }
  // A freshly built page has not loaded yet and misses this; it takes the files when it mounts.
  app.emit_to("main", kOpenFilesEvent, nullptr);
}

std::vector<std::string> take_open_files(shell::App& app) {
  // Reading and emptying happen under one hold, so no file is handed out twice.
  auto waiting = hold(quick_state(app).open_files);
  return std::exchange(*waiting, {});
}

}  // namespace vxl::quick
