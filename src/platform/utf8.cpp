/*
 * Decodes UTF-8 one sequence at a time and builds lossy conversion, validation and white space
 * trimming on that. Each caller loops until its view is empty or a sequence stops it, and moves on
 * by the length the decoder reports, which is at least 1 even for bad bytes, so the loops end.
 */
#include "platform/utf8.hpp"

namespace vxl::platform {

namespace {

constexpr bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Needs at least one byte. On failure the length covers the bytes accepted so far, without the one
// that broke the sequence: E2 82 41 gives length 2, and the 41 is decoded next as "A".
Utf8Sequence decode_utf8_sequence(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    // The narrower range for the second byte rejects overlong forms (E0, F0), surrogates (ED) and
    // values above U+10FFFF (F4).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    // A sequence cut off by the end of the bytes is one maximal subpart as well.
    if (i >= s.size()) return {0, i, false};
    const auto b = static_cast<unsigned char>(s[i]);
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return {0, i, false};
    // Each byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, i, true};
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto d = decode_utf8_sequence(bytes);
    if (d.valid)
      out.append(bytes.substr(0, d.length));
    else
      out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(d.length);
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    auto sequence = decode_utf8_sequence(bytes);
    if (!sequence.valid) return false;
    bytes.remove_prefix(sequence.length);
  }
  return true;
}

std::string_view trim_white_space_start(std::string_view s) {
  while (!s.empty()) {
    const auto d = decode_utf8_sequence(s);
    if (!d.valid || !is_white_space(d.code_point)) break;
    s.remove_prefix(d.length);
  }
  return s;
}

std::string_view trim_white_space_end(std::string_view s) {
  while (!s.empty()) {
    // Steps back over at most three continuation bytes to a possible lead byte.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && is_continuation(static_cast<unsigned char>(s[start]))) --start;
    const auto d = decode_utf8_sequence(s.substr(start));
    // The sequence must end exactly at the end of the view: in C2 A0 80 the decoder takes two of
    // three bytes, so nothing is trimmed.
    if (!d.valid || start + d.length != s.size() || !is_white_space(d.code_point)) break;
    s.remove_suffix(d.length);
  }
  return s;
}

std::string_view trim_white_space(std::string_view s) { return trim_white_space_end(trim_white_space_start(s)); }

}  // namespace vxl::platform
