/*
 * Judges UUID text by its shape alone, with no conversion to a number and no look at version or
 * variant digits. Each accepted wrapping is stripped until the 36-character hyphenated form is
 * left, which one function checks.
 */
#include "platform/uuid_text.hpp"

#include <algorithm>

namespace vxl::platform {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only `text` is folded, so `prefix` must be given in lower case to match.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char p, char c) { return p == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c); });
}

}  // namespace

bool is_hyphenated_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

bool parses_as_uuid(std::string_view text) {
  if (text.size() == 32) return std::all_of(text.begin(), text.end(), is_hex);
  // 38 is the 36 characters plus two braces.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return is_hyphenated_uuid(text.substr(1, 36));
  constexpr std::string_view urn = "urn:uuid:";
  if (starts_with_ascii_nocase(text, urn)) return is_hyphenated_uuid(text.substr(urn.size()));
  return is_hyphenated_uuid(text);
}

}  // namespace vxl::platform
