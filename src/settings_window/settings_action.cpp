/*
 * Turns the JSON of a settings edit into a typed record and back, and picks the window title out
 * of a snapshot. Reading stops at the first problem and returns it as the error text: `kind` is
 * looked at first, then the edit's own fields, then `context`. Writing visits the variant and puts
 * out the same tags and field names that reading accepts, so the two must change together.
 */
#include "settings_window/settings_action.hpp"

#include <fmt/format.h>

#include "platform/utf8.hpp"
#include "shell/command.hpp"
#include "platform/result.hpp"

namespace vxl::settings_window {

namespace {

// A field that is present but null is refused as a wrong type, not as a missing field.
Result<std::string> string_field(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`", name));
  if (!it->is_string()) return std::unexpected(shell::invalid_type(*it, "a string"));
  return it->get<std::string>();
}

}  // namespace

Result<SettingsAction> read_settings_action(const Json& value) {
  if (!value.is_object()) return std::unexpected(shell::invalid_type(value, "a settings action"));
  SettingsAction action;
  auto kind_it = value.find("kind");
  if (kind_it == value.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!kind_it->is_string()) return std::unexpected(shell::invalid_type(*kind_it, "a string"));
  auto kind = kind_it->get<std::string>();
  if (kind == "setting") {
    SettingEdit edit;
    auto key = VXL_TRY(string_field(value, "key"));
    edit.key = std::move(key);
    auto v = value.find("value");
    // Any JSON passes as the value of a setting, null included; only its absence is refused.
    if (v == value.end()) return std::unexpected(std::string("missing field `value`"));
    edit.value = *v;
    action.edit = std::move(edit);
  } else if (kind == "arguments") {
    auto text = VXL_TRY(string_field(value, "value"));
    action.edit = ArgumentsEdit{std::move(text)};
  } else if (kind == "clear") {
    action.edit = ClearEdit{};
  } else if (kind == "install") {
    action.edit = InstallEdit{};
  } else {
    return std::unexpected(
        fmt::format("unknown variant `{}`, expected one of `setting`, `arguments`, `clear`, `install`", kind));
  }
  auto context = VXL_TRY(string_field(value, "context"));
  action.context = std::move(context);
  return action;
}

Json write_settings_action(const SettingsAction& action) {
  Json out = Json::object();
  out["context"] = action.context;
  std::visit(
      [&](const auto& edit) {
        using E = std::decay_t<decltype(edit)>;
        if constexpr (std::is_same_v<E, SettingEdit>) {
          out["kind"] = "setting";
          out["key"] = edit.key;
          out["value"] = edit.value;
        } else if constexpr (std::is_same_v<E, ArgumentsEdit>) {
          out["kind"] = "arguments";
          out["value"] = edit.value;
        } else if constexpr (std::is_same_v<E, ClearEdit>) {
          out["kind"] = "clear";
        } else {
          // This branch takes whatever alternative is left, which is InstallEdit. Another
          // alternative added to Edit would also go out as `install` unless it gets a branch of
          // its own above.
          out["kind"] = "install";
        }
      },
      action.edit);
  return out;
}

std::string settings_window_title(const std::optional<Json>& data) {
  if (data && data->is_object()) {
    auto it = data->find("windowTitle");
    if (it != data->end() && it->is_string()) {
      const auto& title = it->get_ref<const std::string&>();
      // A title of white space only (U+3000 included) is no title; a real one keeps its spaces.
      if (!platform::trim_white_space(title).empty()) return title;
    }
  }
  return "Settings";
}

}  // namespace vxl::settings_window
