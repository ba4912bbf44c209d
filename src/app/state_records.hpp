#pragma once
// The application state records that start-up registers, in their registration order. Each
// belongs to its subsystem, which gives it its full shape; until then a record holds what the
// rest of the program already reads of it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "shell/json.hpp"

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
struct WindowPreferences {
  std::mutex mutex;
  bool tracking = false;
  std::optional<std::string> preset;
};
}  // namespace vxl::window_preferences

namespace vxl::settings_window {
struct SettingsState {
  std::mutex mutex;
  std::optional<Json> data;
  std::uint64_t revision = 0;
};
}  // namespace vxl::settings_window

namespace vxl::log_window {
struct LogState {
  std::mutex mutex;
  std::string text;
  std::uint64_t revision = 0;
};
}  // namespace vxl::log_window

namespace vxl::updater {
// The update record and its lock come with the updater.
struct UpdateState {
  std::atomic<bool> converter_busy{false};
};
}  // namespace vxl::updater
