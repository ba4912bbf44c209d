#pragma once
// One edit made in the settings window, on its way to `main`: a flat object of `context` and
// the fields of the edit, tagged by `kind`.
#include <expected>
#include <string>
#include <variant>

#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl::settings_window {

struct SettingEdit {
  std::string key;
  Json value;
};
struct ArgumentsEdit {
  std::string value;
};
struct ClearEdit {};
struct InstallEdit {};

using Edit = std::variant<SettingEdit, ArgumentsEdit, ClearEdit, InstallEdit>;

struct SettingsAction {
  std::string context;  // chosen by `main`, passed through unchanged
  Edit edit;
};

// Reads the wire form; the refusal is the reason of the argument's binding failure.
[[nodiscard]] Result<SettingsAction> read_settings_action(const Json& value);

// Written again from the record: `context`, `kind`, then the edit's own fields. Extra fields
// of the incoming object are dropped.
Json write_settings_action(const SettingsAction& action);

// The settings window's title for a snapshot: its `windowTitle` as it stands when that is a
// string with more than white space, else "Settings".
std::string settings_window_title(const std::optional<Json>& data);

}  // namespace vxl::settings_window
