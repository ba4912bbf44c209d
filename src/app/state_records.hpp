#pragma once
// The application state records that start-up registers, in their registration order. Each
// belongs to its subsystem, which gives it its full shape; until then a record holds what the
// rest of the program already reads of it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "shell/locked.hpp"
#include "shell/json.hpp"
#include "window_preferences/preset.hpp"

namespace vxl::tool_install {
// Detection caches, the catalogue and the install queue come with the tool installer.
struct ToolState {
  std::atomic<bool> install_running{false};  // the install queue's running flag
  std::atomic<bool> cancel{false};           // asks a running install to stop
};
}  // namespace vxl::tool_install

namespace vxl::quick {
// Launch batches, worker jobs and output reservations come with quick convert.
struct QuickState {};
}  // namespace vxl::quick

namespace vxl::window_preferences {
// Whether resizes of `main` are remembered, and the preset last restored, applied or recorded
// (none until the first restore).
struct WindowPreferencesData {
  bool tracking = false;
  std::optional<Preset> remembered;
};
struct WindowPreferences {
  shell::Locked<WindowPreferencesData> lock;
};
}  // namespace vxl::window_preferences

namespace vxl::settings_window {
// The main window's last published settings snapshot (opaque but for `windowTitle`); the
// revision only grows.
struct SettingsData {
  std::optional<Json> data;
  std::uint64_t revision = 0;
};
struct SettingsState {
  shell::Locked<SettingsData> lock;
};
}  // namespace vxl::settings_window

namespace vxl::log_window {
// The main window's whole log text as last published; the revision only grows.
struct LogData {
  std::string text;
  std::uint64_t revision = 0;
};
struct LogState {
  shell::Locked<LogData> lock;
};
}  // namespace vxl::log_window

namespace vxl::updater {
// The update record and its lock come with the updater.
struct UpdateState {
  std::atomic<bool> converter_busy{false};
};
}  // namespace vxl::updater
