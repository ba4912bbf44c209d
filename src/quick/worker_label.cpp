#include "quick/worker_label.hpp"

#include <algorithm>

namespace vxl::quick {

namespace {

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool hyphenated(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !hex(text[i])) return false;
  }
  return true;
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool parses_as_uuid(std::string_view text) {
  if (text.size() == 32) return std::all_of(text.begin(), text.end(), hex);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return hyphenated(text.substr(1, 36));
  if (starts_with_ascii_nocase(text, "urn:uuid:")) return hyphenated(text.substr(9));
  return hyphenated(text);
}

bool is_worker_label(std::string_view label) {
  if (label == kQuickLabel) return true;
  return label.starts_with(kJobLabelPrefix) && parses_as_uuid(label.substr(kJobLabelPrefix.size()));
}

}  // namespace vxl::quick
