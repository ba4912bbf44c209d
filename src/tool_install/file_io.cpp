#include "tool_install/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/unique_fd.hpp"

namespace vxl::tool_install {

std::expected<std::string, std::string> read_whole_file(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(platform::last_os_error_text());
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::last_os_error_text());
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::expected<void, std::string> replace_file(const std::string& temporary, const std::string& final_path,
                                              std::string_view bytes) {
  platform::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return std::unexpected(platform::last_os_error_text());
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::last_os_error_text());
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(platform::last_os_error_text());
  fd.reset();
  if (::rename(temporary.c_str(), final_path.c_str()) != 0) return std::unexpected(platform::last_os_error_text());
  return {};
}

std::string random_uuid() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", b[0],
      b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

std::string random_alnum(std::size_t count) {
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out;
  while (out.size() < count) {
    unsigned char byte = 0;
    RAND_bytes(&byte, 1);
    // 248 is the largest multiple of 62 below 256: rejecting above it keeps the draw even.
    if (byte < 248) out += kChars[byte % kChars.size()];
  }
  return out;
}

std::optional<std::string> tools_folder() {
  auto home = platform::home_dir();
  if (!home) return std::nullopt;
  return platform::join_path(*home, ".vextrel");
}

}  // namespace vxl::tool_install
