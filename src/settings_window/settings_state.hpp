#pragma once
// The settings window mirror's state record: the main window's last published settings
// snapshot (opaque but for `windowTitle`); the revision only grows.
#include <cstdint>
#include <optional>

#include "shell/json.hpp"
#include "shell/locked.hpp"

namespace vxl::settings_window {

struct SettingsData {
  std::optional<Json> data;
  std::uint64_t revision = 0;
};

struct SettingsState {
  shell::Locked<SettingsData> lock;
};

}  // namespace vxl::settings_window
