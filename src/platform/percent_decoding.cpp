/*
 * Decodes percent escapes in one pass over the bytes; the lenient and the strict function share it
 * and differ only in what a malformed escape does.
 */
#include "platform/percent_decoding.hpp"

namespace vxl::platform {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes every escape; a malformed one stays as written unless `strict`, where it ends the
// decoding with none.
std::optional<std::string> decode(std::string_view text, bool strict) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape cut short by the end of the text counts as malformed, and nothing past the end is
    // read.
    int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      if (strict) return std::nullopt;
      // Only the "%" is copied and the next character is looked at afresh, so "%%41" becomes "%A".
      out.push_back(text[i]);
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace

// Without `strict` decode() has no path that answers none, so the dereference holds.
std::string percent_decoded(std::string_view text) { return *decode(text, false); }

std::optional<std::string> percent_decoded_strictly(std::string_view text) { return decode(text, true); }

}  // namespace vxl::platform
