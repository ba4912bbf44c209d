/*
 * Draws bytes from getrandom and shapes them into UUIDs or alphanumeric runs; fill_random either
 * fills the whole buffer or throws, so neither shape is built from bytes that were not drawn.
 */
#include "platform/random_names.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace vxl::platform {

namespace {

void fill_random(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // The call may deliver fewer bytes than asked, or be interrupted by a signal, so the loop goes
    // on until nothing is left.
    ssize_t got = ::getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
}

}  // namespace

std::string random_uuid() {
  std::array<std::uint8_t, 16> b{};
  fill_random(b.data(), b.size());
  // The high half becomes the version digit 4: 0xab turns into 0x4b. In the next line the top two
  // bits become 10, so 0xff turns into 0xbf and that digit is 8, 9, a or b.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0f];
  }
  return out;
}

std::string random_alnum(std::size_t count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(count);
  while (out.size() < count) {
    std::array<std::uint8_t, 32> pool{};
    fill_random(pool.data(), pool.size());
    for (auto byte : pool) {
      // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
      if (byte >= 248) continue;
      out += kAlphabet[byte % 62];
      if (out.size() == count) break;
    }
  }
  return out;
}

}  // namespace vxl::platform
