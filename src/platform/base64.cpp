/*
 * Converts between bytes and Base64 text, three bytes to four characters. Both directions share
 * one alphabet: the encoder indexes it by a six-bit value, and the decoder searches it for a
 * character's position.
 */
#include "platform/base64.hpp"

#include <array>
#include <cstdint>

namespace vxl::platform {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
  auto at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes take 6 / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // The step through unsigned char keeps a byte of 0x80 or more from sign-extending over its
  // neighbours in the group.
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[n >> shift & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The one or two bytes left fill the group from the top and the rest is zero: the single byte
    // 0x4D gives "TQ==".
    std::uint32_t n = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    // Padded positions stay 0, so they add no bits to the group.
    std::array<int, 4> v{};
    int pads = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        // Padding only at the end of the last quantum, at most two characters.
        if (!last || k < 2) return std::nullopt;
        ++pads;
        continue;
      }
      if (pads > 0) return std::nullopt;
      v[k] = value_of(c);
      if (v[k] < 0) return std::nullopt;
    }
    std::uint32_t group = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>(group >> 16);
    if (pads == 2) {
      // Only the top byte is kept, so the bits below it must be zero: "TQ==" passes, but "TR=="
      // sets bit 12 and is refused.
      if (group & 0xFFFF) return std::nullopt;
      continue;
    }
    out += static_cast<char>(group >> 8 & 0xFF);
    if (pads == 1) {
      if (group & 0xFF) return std::nullopt;
      continue;
    }
    out += static_cast<char>(group & 0xFF);
  }
  return out;
}

}  // namespace vxl::platform
