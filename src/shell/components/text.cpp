/*
 * Copies bytes to valid UTF-8 in one pass. The lead byte sets how long a sequence must be, the
 * bytes after it are checked, and len ends as that length or as 0 when something is wrong. Either
 * way the position moves on by at least one byte, so the loop ends.
 */
#include "shell/components/text.hpp"

namespace vxl::shell {

std::string to_valid_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // The bound is tested first, so a sequence cut off by the end of the input counts as invalid and
  // is not read past.
  auto continuation = [&](std::size_t k) { return k < n && (byte(k) & 0xC0) == 0x80; };
  while (i < n) {
    unsigned char c = byte(i);
    std::size_t len = 0;
    if (c < 0x80) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = continuation(i + 1) ? 2 : 0;
    } else if (c >= 0xE0 && c <= 0xEF) {
      // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
      bool second = i + 1 < n && (c == 0xE0 ? byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xBF
                                  : c == 0xED ? byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F
                                              : continuation(i + 1));
      len = second && continuation(i + 2) ? 3 : 0;
    } else if (c >= 0xF0 && c <= 0xF4) {
      bool second = i + 1 < n && (c == 0xF0 ? byte(i + 1) >= 0x90 && byte(i + 1) <= 0xBF
                                  : c == 0xF4 ? byte(i + 1) >= 0x80 && byte(i + 1) <= 0x8F
                                              : continuation(i + 1));
      len = second && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
    }
    if (len == 0) {
      out += kReplacement;
      // A maximal invalid prefix counts as one replacement: skip its continuation bytes.
      ++i;
      if (c >= 0xC2 && c <= 0xF4) {
        // The most continuation bytes this lead could have. For E2 82 41 the limit is 2: 82 is
        // skipped, the loop stops at 41, and the output is one U+FFFD followed by "A".
        std::size_t limit = c <= 0xDF ? 1 : c <= 0xEF ? 2 : 3;
        for (std::size_t k = 0; k < limit && continuation(i); ++k) ++i;
      }
      continue;
    }
    out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace vxl::shell
