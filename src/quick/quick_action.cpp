/*
 * Converts quick actions between their struct and JSON forms and writes lists of jobs. Reading
 * accepts an object with an "action" tag or an array whose first element is the tag, and reports a
 * mismatch as a descriptive error; writing produces the object form. Whether a kind carries a
 * text, and under which key, is decided by two small helpers that both directions share.
 */
#include "quick/quick_action.hpp"

#include <array>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::quick {

namespace {

// kind_of casts an index of this table to ActionKind and the writers index it by kind, so its
// order has to match the enumerators.
constexpr std::array<std::string_view, 5> kTags = {"convert", "compress", "crop", "trim", "open"};
constexpr std::string_view kExpectedEnum = "internally tagged enum QuickAction";

std::string unknown_tag(std::string_view tag) {
  return "unknown variant `" + std::string(tag) + "`, expected one of `convert`, `compress`, `crop`, `trim`, `open` (" +
         std::string(kExpectedEnum) + ")";
}

std::string struct_variant(ActionKind kind) {
  return kind == ActionKind::Convert ? "struct variant QuickAction::Convert" : "struct variant QuickAction::Compress";
}

Result<ActionKind> kind_of(const Json& tag) {
  if (!tag.is_string())
    return std::unexpected("invalid type for the tag `action`, expected " + std::string(kExpectedEnum));
  const auto& text = tag.get_ref<const std::string&>();
  // The match is exact and case-sensitive: "Crop" is an unknown variant.
  for (std::size_t i = 0; i < kTags.size(); ++i)
    if (text == kTags[i]) return static_cast<ActionKind>(i);
  return std::unexpected(unknown_tag(text));
}

bool has_text(ActionKind kind) { return kind == ActionKind::Convert || kind == ActionKind::Compress; }

// Meaningful only for kinds that has_text accepts; every kind other than Convert gets "preset".
std::string_view text_key(ActionKind kind) { return kind == ActionKind::Convert ? "format" : "preset"; }

}  // namespace

// The text of a crop, trim or open action is ignored, so a leftover text does not make two of them
// differ.
bool same_action(const QuickAction& a, const QuickAction& b) {
  if (a.kind != b.kind) return false;
  return !has_text(a.kind) || a.text == b.text;
}

Result<QuickAction> read_quick_action(const Json& value) {
  if (value.is_object()) {
    auto tag = value.find("action");
    if (tag == value.end()) return std::unexpected("missing field `action` of " + std::string(kExpectedEnum));
    auto kind = VXL_TRY(kind_of(*tag));
    // Other keys are not looked at, so a crop object that also has a "format" still reads as a
    // plain crop.
    if (!has_text(kind)) return QuickAction{kind, {}};
    auto key = text_key(kind);
    auto field = value.find(key);
    if (field == value.end())
      return std::unexpected("missing field `" + std::string(key) + "` of " + struct_variant(kind));
    if (!field->is_string())
      return std::unexpected("invalid type for `" + std::string(key) + "`, expected a string in " +
                             struct_variant(kind));
    return QuickAction{kind, field->get<std::string>()};
  }
  if (value.is_array()) {
    if (value.empty()) return std::unexpected("an empty sequence, expected " + std::string(kExpectedEnum));
    auto kind = VXL_TRY(kind_of(value.front()));
    // The tag counts as an element: ["convert", "jpg"] has two, ["crop"] has one.
    std::size_t wanted = has_text(kind) ? 2 : 1;
    // The message counts the fields without the tag, so ["convert"] reports length 0. The
    // subtraction cannot wrap, because an empty array was refused above.
    if (value.size() != wanted)
      return std::unexpected("invalid length " + std::to_string(value.size() - 1) + " of the fields of " +
                             (has_text(kind)
                                  ? struct_variant(kind)
                                  : "unit variant QuickAction::" + std::string(kTags[static_cast<int>(kind)])));
    if (!has_text(kind)) return QuickAction{kind, {}};
    if (!value[1].is_string()) return std::unexpected("invalid type, expected a string in " + struct_variant(kind));
    return QuickAction{kind, value[1].get<std::string>()};
  }
  return std::unexpected("invalid type, expected " + std::string(kExpectedEnum));
}

Json action_json(const QuickAction& action) {
  Json out = Json::object();
  out["action"] = std::string(kTags[static_cast<int>(action.kind)]);
  // Convert with the text "jpg" becomes an object with "action" set to "convert" and "format" set
  // to "jpg", which read_quick_action reads back to an equal action.
  if (has_text(action.kind)) out[std::string(text_key(action.kind))] = action.text;
  return out;
}

Json quick_jobs_json(const std::vector<QuickJob>& jobs) {
  Json list = Json::array();
  for (const auto& job : jobs) {
    Json entry = Json::object();
    entry["id"] = job.id;
    entry["action"] = action_json(job.action);
    entry["files"] = job.files;
    list.push_back(std::move(entry));
  }
  return list;
}

// The result is one compact line with non-ASCII characters left unescaped. Without the replace
// handler, dump would throw on invalid UTF-8.
std::string write_quick_jobs(const std::vector<QuickJob>& jobs) {
  // Launch files are checked for UTF-8 before they become jobs; the replacement only guards
  // against a text that slipped past that check.
  return quick_jobs_json(jobs).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vxl::quick
