/*
 * Turns the front end's JSON into a ShellMenu, or into the message of the first problem met.
 * read_shell_menu finds members through Fields, which hides whether the value came as an object or
 * as an array. It converts each one with text, texts or read_labels and fills the struct in a
 * fixed order. Only the filled struct goes through check_texts, so a member of the wrong kind is
 * reported before a text with refused characters. Nothing is kept between calls, and an error
 * hands back no partly read menu.
 */
#include "shell_menu/menu_description.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>

#include "platform/result.hpp"
#include "shell/command.hpp"

namespace vxl::shell_menu {

namespace {

using shell::invalid_type;

// The members of an object, or the elements of an array by position. `optional_tail`: how
// many trailing members an array may leave off.
class Fields {
 public:
  // For an array, names gives the order of the elements, and only the last optional_tail of them
  // may be left off. With the 8 names and tail of 4 that read_shell_menu passes, sizes 4 to 8 are
  // accepted, while 3 fails because 3 + 4 is below 8.
  static Result<Fields> of(const Json& value, std::string_view record, std::vector<std::string_view> names,
                           std::size_t optional_tail) {
    // An object is accepted whatever members it has. A missing one comes to light in required(),
    // and unknown ones are ignored.
    if (value.is_object()) return Fields(&value, std::move(names));
    if (value.is_array()) {
      auto size = value.size();
      if (size > names.size() || size + optional_tail < names.size())
        return std::unexpected(
            fmt::format("invalid length {}, expected struct {} with {} elements", size, record, names.size()));
      return Fields(&value, std::move(names));
    }
    return std::unexpected(invalid_type(value, fmt::format("struct {}", record)));
  }

  // None when absent (only an array's left-off tail, or a missing member).
  const Json* get(std::size_t index) const {
    // A member that is present but null is not absent: the pointer leads to a JSON null, which the
    // caller's type check then refuses.
    if (m_value->is_array()) return index < m_value->size() ? &(*m_value)[index] : nullptr;
    auto found = m_value->find(std::string(m_names[index]));
    return found == m_value->end() ? nullptr : &*found;
  }

  Result<const Json*> required(std::size_t index) const {
    if (const Json* found = get(index)) return found;
    return std::unexpected(fmt::format("missing field `{}`", m_names[index]));
  }

 private:
  // Holds a pointer and views, no copies. The JSON value and the name texts must outlive this
  // object; the callers here pass string literals and their own argument.
  Fields(const Json* value, std::vector<std::string_view> names) : m_value(value), m_names(std::move(names)) {}
  const Json* m_value;
  std::vector<std::string_view> m_names;
};

Result<std::string> text(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::vector<std::string>> texts(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  for (const auto& element : value) {
    auto read = VXL_TRY(text(element));
    out.push_back(std::move(read));
  }
  return out;
}

// The six captions have no optional tail, so the array form needs exactly six elements. Crop and
// trim are read only from the object form; an array keeps their defaults.
Result<MenuLabels> read_labels(const Json& value) {
  auto fields =
      VXL_TRY(Fields::of(value, "MenuLabels", {"convertTo", "compress", "open", "balanced", "smallest", "needs"}, 0));
  std::array<std::string, 6> read;
  for (std::size_t i = 0; i < read.size(); ++i) {
    auto member = VXL_TRY(fields.required(i));
    auto got = VXL_TRY(text(*member));
    read[i] = std::move(got);
  }
  // Filled by position: the name list above must stay in the order in which MenuLabels declares
  // its members, or captions would silently change places.
  MenuLabels labels{read[0], read[1], read[2], read[3], read[4], read[5]};
  // The captions of the crop and trim entries, when the description has them.
  if (value.is_object())
    for (auto [name, caption] : {std::pair{"crop", &labels.crop}, std::pair{"trim", &labels.trim}})
      if (auto found = value.find(name); found != value.end()) {
        auto got = VXL_TRY(text(*found));
        *caption = std::move(got);
      }
  return labels;
}

// Extensions and formats become key names, command-line arguments and parts of file names.
std::optional<std::string> unsafe(std::string_view what, std::string_view value, bool name) {
  // Counted in bytes, not characters: 255 bytes pass and 256 do not. Bytes from 0x80 up are let
  // through, so names outside ASCII stay usable.
  bool bad = value.size() > 255;
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) bad = true;
    if (name &&
        (c == ' ' || c == '"' || c == '\\' || c == '/' || c == '%' || c == ';' || c == '\'' || c == '`' || c == '$'))
      bad = true;
  }
  if (!bad) return std::nullopt;
  // The text is shown as a JSON string, so a line break in it appears as an escape and the message
  // stays on one line.
  return fmt::format("Invalid right-click menu: the {} {} cannot be used in a menu", what, Json(value).dump());
}

std::optional<std::string> check_texts(const ShellMenu& menu) {
  // The popular lists and the keys of format_labels are not looked at: build_registry_entries uses
  // them only for lookups and ranks and never copies them into a key or a command.
  for (const auto& [extension, targets] : menu.targets) {
    if (auto fault = unsafe("extension", extension, true)) return fault;
    for (const auto& target : targets) {
      if (!target.empty())
        if (auto fault = unsafe("format", target[0], true)) return fault;
      // The tool text ends up in a caption, so blanks and quotation marks are fine there; only
      // control characters and excess length are refused.
      if (target.size() > 1)
        if (auto fault = unsafe("tool text", target[1], false)) return fault;
    }
  }
  for (const auto* list : {&menu.compress, &menu.crop, &menu.trim})
    for (const auto& extension : *list)
      if (auto fault = unsafe("extension", extension, true)) return fault;
  for (const auto* caption : {&menu.labels.crop, &menu.labels.trim})
    if (auto fault = unsafe("label", *caption, false)) return fault;
  for (const auto& [format, label] : menu.format_labels)
    if (auto fault = unsafe("format label", label, false)) return fault;
  return std::nullopt;
}

}  // namespace

Result<ShellMenu> read_shell_menu(const Json& value) {
  // The last four names may be left off an array. In an object, the first four are enforced by the
  // required() calls below.
  auto fields =
      Fields::of(value, "ShellMenu",
                 {"labels", "popular", "targets", "compress", "compressEnabled", "formatLabels", "crop", "trim"}, 4);
  if (!fields) return std::unexpected(fields.error());
  ShellMenu menu;

  auto labels = fields->required(0);
  if (!labels) return std::unexpected(labels.error());
  // The first star opens the Result, the second follows the pointer into the JSON value.
  auto read_labels_value = VXL_TRY(read_labels(**labels));
  menu.labels = std::move(read_labels_value);

  auto popular = VXL_TRY(fields->required(1));
  if (!(popular)->is_object()) return std::unexpected(invalid_type(*popular, "a map"));
  for (const auto& [key, list] : (popular)->items()) {
    auto read = VXL_TRY(texts(list));
    menu.popular[key] = std::move(read);
  }

  auto targets = VXL_TRY(fields->required(2));
  if (!(targets)->is_object()) return std::unexpected(invalid_type(*targets, "a map"));
  for (const auto& [extension, list] : (targets)->items()) {
    if (!list.is_array()) return std::unexpected(invalid_type(list, "a sequence"));
    std::vector<std::vector<std::string>> entries;
    for (const auto& target : list) {
      auto read = VXL_TRY(texts(target));
      // Elements past format and tool are dropped, but only after texts has read them: a third
      // string is ignored, while a third number still fails the whole menu. An empty target is
      // kept here and skipped when the entries are built.
      if (read.size() > 2) read.resize(2);
      entries.push_back(std::move(read));
    }
    menu.targets[extension] = std::move(entries);
  }

  // The list must be there even when compressEnabled is false.
  auto compress = VXL_TRY(fields->required(3));
  auto compress_list = VXL_TRY(texts(*compress));
  menu.compress = std::move(compress_list);

  // When absent, the struct's own default of true stands.
  if (const Json* enabled = fields->get(4)) {
    if (!enabled->is_boolean()) return std::unexpected(invalid_type(*enabled, "a boolean"));
    menu.compress_enabled = enabled->get<bool>();
  }

  if (const Json* labels = fields->get(5)) {
    if (!labels->is_object()) return std::unexpected(invalid_type(*labels, "a map"));
    for (const auto& [format, label] : labels->items()) {
      auto read = VXL_TRY(text(label));
      menu.format_labels[format] = std::move(read);
    }
  }

  for (auto [index, list] : {std::pair{std::size_t{6}, &menu.crop}, std::pair{std::size_t{7}, &menu.trim}})
    if (const Json* member = fields->get(index)) {
      auto read = VXL_TRY(texts(*member));
      *list = std::move(read);
    }

  if (auto fault = check_texts(menu)) return std::unexpected(*fault);
  return menu;
}

// Works on its own copy. An earlier false is overwritten, and the other members pass through
// unchecked; read_shell_menu judges them later.
Result<Json> normalize_shell_menu_settings(Json menu) {
  if (!menu.is_object()) return std::unexpected("Invalid right-click menu");
  menu["enabled"] = true;
  menu["compressEnabled"] = true;
  return menu;
}

}  // namespace vxl::shell_menu
