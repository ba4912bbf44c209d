#pragma once
// The window preferences' state record: whether resizes of `main` are remembered, and the
// preset last restored, applied or recorded (none until the first restore); beside it the
// main window's configuration entry, fixed at start-up.
#include <optional>

#include "shell/locked.hpp"
#include "shell/window.hpp"
#include "window_preferences/preset.hpp"

namespace vxl::window_preferences {

struct WindowPreferencesData {
  bool tracking = false;
  std::optional<Preset> remembered;
};

struct WindowPreferences {
  explicit WindowPreferences(std::optional<shell::WindowConfig> main_window_) : main_window(std::move(main_window_)) {}

  // Built into `main` by open_main_window; none when the configuration has no such entry.
  const std::optional<shell::WindowConfig> main_window;
  shell::Locked<WindowPreferencesData> lock;
};

}  // namespace vxl::window_preferences
