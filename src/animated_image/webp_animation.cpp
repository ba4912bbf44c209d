/*
 * Walks the chunks of a RIFF file to collect the canvas size and frame delays of an animated WebP.
 * The path version opens the file and supplies a positioned reader; the byte version does the
 * parsing through that reader and knows nothing of files. A header that does not match gives an
 * empty answer, while damage found after a matching header is an error.
 */
#include "animated_image/webp_animation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::animated_image {

namespace {

// Little-endian, lowest byte first: 2C 01 00 gives 0x2C + 0x01 * 256 = 300.
std::uint32_t u24(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16);
}
std::uint32_t u32(const std::uint8_t* p) { return u24(p) | (static_cast<std::uint32_t>(p[3]) << 24); }

bool code_is(const std::uint8_t* p, const char* code) { return std::memcmp(p, code, 4) == 0; }

}  // namespace

Result<std::optional<AnimationLayout>> validate_animated_webp_bytes(std::uint64_t length, const ReadAt& read_at) {
  // The 12-byte RIFF header, an 8-byte chunk header and the 10-byte VP8X content make 30 bytes,
  // all read at once below.
  if (length < 30) return std::optional<AnimationLayout>{};
  std::array<std::uint8_t, 30> head{};
  VXL_TRY(read_at(0, head));
  if (!code_is(&head[0], "RIFF") || !code_is(&head[8], "WEBP") || !code_is(&head[12], "VP8X") || !(head[20] & 0x02))
    return std::optional<AnimationLayout>{};

  AnimationLayout layout;
  // The file stores each dimension less one: a stored 639 means 640 pixels, so neither can be
  // zero.
  layout.width = static_cast<std::uint64_t>(u24(&head[24])) + 1;
  layout.height = static_cast<std::uint64_t>(u24(&head[27])) + 1;
  // Offsets are 64-bit: a chunk size is 32-bit, so offset + 8 + size cannot wrap.
  std::uint64_t offset = 12;
  // The walk starts at the VP8X chunk and passes over it like any chunk that is not a frame. Fewer
  // than 8 trailing bytes cannot hold a chunk header and end the loop.
  while (offset + 8 <= length) {
    std::array<std::uint8_t, 8> chunk{};
    VXL_TRY(read_at(offset, chunk));
    const std::uint64_t size = u32(&chunk[4]);
    if (offset + 8 + size > length) return std::unexpected(std::string("Incomplete animated WebP file"));
    if (code_is(&chunk[0], "ANMF")) {
      // The 16 bytes are the frame header read next; testing the count before adding caps the list
      // at exactly the limit.
      if (size < 16 || layout.delays.size() >= kFrameLimit)
        return std::unexpected(std::string("Invalid or excessively large animation"));
      std::array<std::uint8_t, 16> frame{};
      VXL_TRY(read_at(offset + 8, frame));
      std::uint32_t delay = u24(&frame[12]);
      // A zero delay becomes 1 ms, so each frame keeps a positive duration in the list made from
      // it.
      layout.delays.push_back(delay == 0 ? 1 : delay);
    }
    // Chunks are padded to even length and the size leaves the padding out: a size of 5 advances
    // by 8 + 5 + 1 = 14.
    offset += 8 + size + (size % 2);
  }
  if (layout.delays.empty()) return std::unexpected(std::string("The animation contains no frames"));
  return layout;
}

Result<std::optional<AnimationLayout>> validate_animated_webp(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(platform::last_os_error_text());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(platform::last_os_error_text());
  auto read_at = [&](std::uint64_t offset, std::span<std::uint8_t> out) -> Result<void> {
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::pread(fd.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(platform::last_os_error_text());
      // End of file inside the expected range means the file shrank after its size was taken;
      // without this the loop would never finish.
      if (n == 0) return std::unexpected(platform::os_error_text(EIO));
      done += static_cast<std::size_t>(n);
    }
    return {};
  };
  return validate_animated_webp_bytes(static_cast<std::uint64_t>(info.st_size), read_at);
}

}  // namespace vxl::animated_image
