#pragma once
// Text from outside (tool output, files, media headers): bytes decoded as UTF-8 with every
// invalid sequence replaced by U+FFFD, and trimming by the Unicode White_Space property. Every
// reader of such text goes through these functions, so a file read through the file component
// and the same bytes printed by a tool give the same text.
#include <cstddef>
#include <string>
#include <string_view>

namespace vxl::platform {

// One sequence at the start of non-empty bytes, by the well-formedness table of the Unicode
// standard, so that overlong forms, surrogates and values above U+10FFFF are invalid.
struct Utf8Sequence {
  char32_t code_point;  // meaningful only when valid
  std::size_t length;   // bytes taken; for an invalid sequence its maximal subpart (at least 1)
  bool valid;
};
Utf8Sequence decode_utf8_sequence(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);

// Replaces each maximal subpart of an invalid sequence by one U+FFFD, as the Unicode standard
// recommends and WHATWG and ICU do: "\xE2\x82" is one U+FFFD, "\xED\xA0\x80" three (ED admits
// only 80..9F after it, so ED alone is the subpart, then A0 and 80 are each one).
std::string decode_utf8_lossy(std::string_view bytes);

constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims White_Space code points; an invalid sequence is never white space.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

}  // namespace vxl::platform
