/*
 * Finds the channel-layout chunk of an 8-channel AIFF or CAF file and overwrites its payload in
 * place. After a run, the output is picked from the argument list, compared with the inputs by
 * text and by file identity, and then handed to the walker for its container. A walker only reads:
 * it returns the payload's file offset, nothing when the file does not qualify, or an error. The
 * single write happens after a complete walk, so a malformed chunk met on the way leaves the file
 * untouched.
 */
#include "media/channel_layout.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/text.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/result.hpp"

namespace vxl::media {
namespace {

constexpr std::string_view chunk_length_error = "Invalid audio container chunk length";
// Bounds the walk through a file made of very many tiny chunks. Reaching the limit is no error;
// what was found up to then decides.
constexpr int chunk_limit = 4096;

// Both payloads are 12 bytes long, so one replaces the other without moving data or changing a
// chunk size.
constexpr std::array<unsigned char, 12> fixed_layout{0x00, 0x80, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<unsigned char, 12> bitmap_layout{0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                                      0x06, 0x3F, 0x00, 0x00, 0x00, 0x00};

// Closes the descriptor on every path.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  // A copy would close the same descriptor twice.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string errno_text() { return vxl::platform::last_os_error_text(); }

// Reads exactly size bytes at offset; reaching the end first is an error, as for any other
// short read of a header the walk was promised by the sizes before it.
Result<void> read_at(int fd, std::uint64_t offset, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // pread may deliver fewer bytes than asked, so the loop continues from done; a call
    // interrupted by a signal is repeated.
    const auto n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text());
    }
    if (n == 0) return std::unexpected(std::string("Unexpected end of file"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> write_at(int fd, std::uint64_t offset, const std::array<unsigned char, 12>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::uint32_t be32(const unsigned char* p) {
  // The casts come before the shifts because a plain byte is promoted to int, where a shift by 24
  // could reach the sign bit.
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint64_t be64(const unsigned char* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }
// Compares exactly four bytes, so both p and id must provide that many.
bool is_id(const unsigned char* p, std::string_view id) { return std::memcmp(p, id.data(), 4) == 0; }

// Every chunk header is read after an explicit seek, so skipped payloads are never read.
Result<std::optional<std::uint64_t>> walk_aiff(int fd, std::uint64_t length) {
  std::array<unsigned char, 12> head{};
  VXL_TRY(read_at(fd, 0, head.data(), head.size()));
  // Accepts AIFF and AIFC. The size stored in the header is not used; the walk relies on the real
  // file length. Another signature means nothing to do, not an error.
  if (!is_id(head.data(), "FORM") || std::memcmp(head.data() + 8, "AIF", 3) != 0 ||
      (head[11] != 'F' && head[11] != 'C'))
    return std::optional<std::uint64_t>();
  std::uint64_t p = 12;
  std::int16_t channels = 0;
  std::optional<std::uint64_t> layout;
  for (int i = 0; i < chunk_limit && p != length; ++i) {
    // p > length is tested first, since the unsigned subtraction would otherwise wrap to a huge
    // value.
    if (p > length || length - p < 8) return std::unexpected(std::string(chunk_length_error));
    std::array<unsigned char, 8> chunk{};
    VXL_TRY(read_at(fd, p, chunk.data(), chunk.size()));
    // The walk ends at the sound data, so its size is not checked and later chunks are not
    // considered.
    if (is_id(chunk.data(), "SSND")) break;
    const std::uint64_t size = be32(chunk.data() + 4);
    // AIFF pads odd chunks to an even size: at p = 12 a chunk of size 5 ends at 12 + 8 + 5 + 1 =
    // 26.
    const std::uint64_t next = p + 8 + size + (size & 1);  // cannot wrap: p and size are bounded
    if (next > length) return std::unexpected(std::string(chunk_length_error));
    // The channel count is the first field of this chunk, so two bytes are enough.
    if (is_id(chunk.data(), "COMM") && size >= 18) {
      unsigned char count[2];
      VXL_TRY(read_at(fd, p + 8, count, 2));
      channels = static_cast<std::int16_t>((count[0] << 8) | count[1]);
    } else if (is_id(chunk.data(), "CHAN") && size == 12) {
      std::array<unsigned char, 12> payload{};
      VXL_TRY(read_at(fd, p + 8, payload.data(), payload.size()));
      // Only an exact match qualifies, so a file that was already rewritten is left alone on a
      // second run.
      if (payload == fixed_layout) layout = p + 8;
    }
    p = next;
  }
  // Decided after the loop because the two chunks may come in either order.
  if (layout && channels == 8) return layout;
  return std::optional<std::uint64_t>();
}

Result<std::optional<std::uint64_t>> walk_caf(int fd, std::uint64_t length) {
  std::array<unsigned char, 8> head{};
  VXL_TRY(read_at(fd, 0, head.data(), head.size()));
  if (!is_id(head.data(), "caff") || head[4] != 0 || head[5] != 1) return std::optional<std::uint64_t>();
  std::uint64_t p = 8;
  bool format_matches = false;
  std::optional<std::uint64_t> layout;
  for (int i = 0; i < chunk_limit && p != length; ++i) {
    if (p > length || length - p < 12) return std::unexpected(std::string(chunk_length_error));
    std::array<unsigned char, 12> chunk{};
    VXL_TRY(read_at(fd, p, chunk.data(), chunk.size()));
    // This stop comes before the size is read: CAF allows a data chunk of unknown length, stored
    // as -1, which would fail the bounds check below.
    if (is_id(chunk.data(), "data")) break;
    const std::uint64_t size = be64(chunk.data() + 4);
    const std::uint64_t next = p + 12 + size;
    // The 64-bit size comes from the file, so the sum can wrap: a size of 2^64 - 1 gives next = p
    // + 11, which the first test catches. CAF chunks have no padding byte.
    if (next < p + 12 || next > length) return std::unexpected(std::string(chunk_length_error));
    if (is_id(chunk.data(), "desc") && size == 32) {
      std::array<unsigned char, 32> desc{};
      VXL_TRY(read_at(fd, p + 12, desc.data(), desc.size()));
      // The format identifier sits at byte 8 of the description and the channel count at byte 24.
      format_matches =
          (is_id(desc.data() + 8, "lpcm") || is_id(desc.data() + 8, "flac")) && be32(desc.data() + 24) == 8;
    } else if (is_id(chunk.data(), "chan") && size == 12) {
      std::array<unsigned char, 12> payload{};
      VXL_TRY(read_at(fd, p + 12, payload.data(), payload.size()));
      if (payload == fixed_layout) layout = p + 12;
    }
    p = next;
  }
  if (layout && format_matches) return layout;
  return std::optional<std::uint64_t>();
}

}  // namespace

Result<bool> finalize_audio_channel_layout(std::string_view path) {
  const auto extension = platform::file_extension(path);
  if (!extension) return false;
  const bool aiff = text::iequals_ascii(*extension, "aif") || text::iequals_ascii(*extension, "aiff");
  const bool caf = text::iequals_ascii(*extension, "caf");
  // Other extensions leave before the open, so such files are not touched.
  if (!aiff && !caf) return false;

  // One descriptor serves both the walk and the write, so the offset is applied to the very file
  // it was found in, even if the path is renamed meanwhile.
  File file(::open(std::string(path).c_str(), O_RDWR | O_CLOEXEC));
  if (file.fd() < 0) return std::unexpected(errno_text());
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(errno_text());
  const auto length = static_cast<std::uint64_t>(st.st_size);

  auto layout = VXL_TRY(aiff ? walk_aiff(file.fd(), length) : walk_caf(file.fd(), length));
  if (!layout) return false;
  VXL_TRY(write_at(file.fd(), *layout, bitmap_layout));
  return true;
}

std::optional<std::string> channel_layout_output(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const auto& output = args.back();
  // The last argument can itself be the value of "-i", as in a list without an output; the loop
  // covers that pair too.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-i" && args[i + 1] == output) return std::nullopt;
  return output;
}

Result<bool> finalize_run_channel_layout(const std::vector<std::string>& args) {
  const auto output = channel_layout_output(args);
  if (!output) return false;
  struct stat out {};
  // If the output cannot be examined, the comparison is skipped and the open in
  // finalize_audio_channel_layout reports the error for a matching extension.
  if (::stat(output->c_str(), &out) == 0) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      struct stat in {};
      // Device and inode together identify a file, and stat follows symbolic links, so a link to
      // an input is recognised. Inputs that are not local files fail stat and are passed over.
      if (args[i] == "-i" && ::stat(args[i + 1].c_str(), &in) == 0 && in.st_dev == out.st_dev &&
          in.st_ino == out.st_ino)
        return false;
    }
  }
  return finalize_audio_channel_layout(*output);
}

}  // namespace vxl::media
