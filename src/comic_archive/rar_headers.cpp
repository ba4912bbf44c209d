/*
 * Walks the block headers of a RAR 4 or RAR 5 archive and answers one RarEntry per file header,
 * without unpacking any data. RarHeaderReader::open recognises the signature, checks the first
 * block and fixes the layout; next then hands over to next_rar4 or next_rar5, which loop past
 * other blocks until a file header or the end. Two offsets carry the state: m_offset is where
 * parsing goes on and m_data_end is where the current entry's packed data stops. Bytes come
 * through RarBytes, from memory or a file, and lengths read from the archive are compared with
 * what is left before they are used to index a buffer.
 */
#include "comic_archive/rar_headers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/utf8.hpp"
#include "platform/result.hpp"

namespace vxl::comic_archive {

namespace {

// The two signatures share their first six bytes and differ in the seventh, so neither can be
// taken for the other.
constexpr std::array<std::uint8_t, 7> kRar4Signature{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr std::array<std::uint8_t, 8> kRar5Signature{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};

// A RAR 5 header may not exceed 2 MiB; the old layout's size field is 16 bits anyway.
constexpr std::uint64_t kRar5HeaderLimit = 2 * 1024 * 1024;

// Borrows the span without copying it: the buffer must outlive this object and the reader that
// owns it.
class MemoryBytes final : public RarBytes {
 public:
  explicit MemoryBytes(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  std::uint64_t size() const override { return m_bytes.size(); }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // Comparing with the room left, instead of adding offset and length, cannot overflow. With 100
    // bytes, a read of 10 at offset 90 passes and one of 11 fails.
    if (offset > m_bytes.size() || out.size() > m_bytes.size() - offset) return false;
    std::memcpy(out.data(), m_bytes.data() + offset, out.size());
    return true;
  }

 private:
  std::span<const std::uint8_t> m_bytes;
};

// Reads are all or nothing, as with MemoryBytes. The size is the one found at opening, so a file
// that shrinks later makes read_at fail rather than return a short result.
class FileBytes final : public RarBytes {
 public:
  FileBytes(platform::UniqueFd fd, std::uint64_t size) : m_fd(std::move(fd)), m_size(size) {}
  std::uint64_t size() const override { return m_size; }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset > m_size || out.size() > m_size - offset) return false;
    std::size_t done = 0;
    while (done < out.size()) {
      // pread takes its own offset, so no file position is shared between calls. It may return
      // less than asked for, hence the loop; a signal before any data arrives is retried, and zero
      // is an early end of file.
      ssize_t got = ::pread(m_fd.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  platform::UniqueFd m_fd;
  std::uint64_t m_size;
};

// RAR 5 headers store this whole value, RAR 4 headers its low 16 bits, so the RAR 4 callers mask
// the result.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  // zlib takes 32-bit lengths; headers are far smaller.
  return static_cast<std::uint32_t>(::crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Neither this nor le32 checks bounds: the caller must have made sure that the bytes from at
// onwards exist. The bytes 34 12 read as 0x1234.
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24 would
// not fit a signed int.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The caller passes a valid code point, never a surrogate. U+00E9 falls in the two-byte range and
// gives C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf16_to_utf8(std::u16string_view wide) {
  std::string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    // A high surrogate counts only with a low one right behind it: D83D DE00 becomes 0x10000 +
    // 0xF400 + 0x200 = U+1F600, and the extra increment steps over the second half. A lone half
    // becomes U+FFFD, since UTF-8 cannot carry it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

// Up to the first NUL, slashes for backslashes.
std::string normalise_name(std::string name) {
  // The cut comes before the slash replacement, so whatever follows the NUL is never part of the
  // name.
  if (auto nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// A name without the Unicode flag is in the archiving system's code page; UTF-8 is what Unix
// archivers write, anything else is read byte for byte as Latin-1.
std::string legacy_name(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string decoded = platform::decode_utf8_lossy(text);
  // A replacement character that the input did not contain itself proves that the bytes were not
  // UTF-8. A lone E9 byte ends up here and is read as U+00E9 below.
  if (decoded.find("\xEF\xBF\xBD") == std::string::npos || text.find("\xEF\xBF\xBD") != std::string_view::npos)
    return decoded;
  std::string latin;
  for (auto byte : bytes) append_utf8(latin, byte);
  return latin;
}

// A cursor over header bytes whose failures stick: a read past the end sets failed and answers
// zero or an empty span, and nothing clears it. Callers can therefore read several fields in a row
// and test failed once, before they use the values.
struct VintReader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool failed = false;

  // Seven bits per byte, lowest group first, with the top bit set while more follow: AC 02 is 44 +
  // (2 << 7) = 300. A number that still continues after ten bytes, or runs out of input, is a
  // failure.
  std::uint64_t vint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (at >= bytes.size()) break;
      std::uint8_t byte = bytes[at++];
      if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return value;
    }
    failed = true;
    return 0;
  }
  std::uint32_t u32() {
    if (bytes.size() - at < 4 || at > bytes.size()) {
      failed = true;
      return 0;
    }
    auto value = le32(bytes, at);
    at += 4;
    return value;
  }
  std::span<const std::uint8_t> take(std::uint64_t count) {
    // count comes from the archive and may be huge, so it is compared with the remainder before it
    // is narrowed or added to at.
    if (at > bytes.size() || count > bytes.size() - at) {
      failed = true;
      return {};
    }
    auto part = bytes.subspan(at, static_cast<std::size_t>(count));
    at += static_cast<std::size_t>(count);
    return part;
  }
};

}  // namespace

// Codes 12, 14 and 15 mean different things by phase: 12 is a damaged archive header while
// opening, a damaged file header while listing and a CRC error while processing. The rest read the
// same in every phase.
std::string rar_error_text(int code, RarPhase phase) {
  switch (code) {
    case 10: return "Archive end";
    case 11: return "Not enough memory";
    case 12:
      return phase == RarPhase::Open     ? "Archive header damaged"
             : phase == RarPhase::Header ? "File header damaged"
                                         : "File CRC error";
    case 13: return "Not a RAR archive";
    case 14: return phase == RarPhase::Open ? "Unknown encryption" : "Unknown archive format";
    case 15: return phase == RarPhase::Process ? "Could not open next volume" : "Could not open archive";
    case 16: return "Could not create file";
    case 17: return "Could not close file";
    case 18: return "Read error";
    case 19: return "Write error";
    case 20: return "Archive comment was truncated to fit to buffer";
    case 22: return "Password for encrypted archive not specified";
    case 23: return "Cannot open file source for reference record";
    case 24: return "Wrong password was specified";
    default: return "Unknown error";
  }
}

std::unique_ptr<RarBytes> rar_memory_bytes(std::span<const std::uint8_t> bytes) {
  return std::make_unique<MemoryBytes>(bytes);
}

Result<std::unique_ptr<RarBytes>, int> rar_file_bytes(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(kRarOpenFailed);
  struct stat info {};
  // The check is made on the open descriptor, so it describes the very file that will be read.
  // Only a regular file has a size that the bounds checks can rely on.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(kRarOpenFailed);
  return std::make_unique<FileBytes>(std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

// Rebuilds a name from its ASCII form and a packed difference. The first packed byte is the high
// byte shared by many characters; after it, each flag byte holds four two-bit codes, taken from
// the top, that say how the next characters are stored. Packed data that breaks off yields the
// characters decoded so far.
std::u16string decode_rar4_wide_name(std::span<const std::uint8_t> ascii, std::span<const std::uint8_t> packed) {
  std::u16string wide;
  if (packed.empty()) return wide;
  std::size_t at = 0;
  const std::uint16_t high = static_cast<std::uint16_t>(packed[at++] << 8);
  std::uint8_t flags = 0;
  int flag_bits = 0;
  // Never longer than the ASCII form, which is as long as the name in characters.
  const std::size_t limit = ascii.size();
  // The limit also keeps ascii[wide.size()] in range for the runs below.
  while (at < packed.size() && wide.size() < limit) {
    if (flag_bits == 0) {
      flags = packed[at++];
      flag_bits = 8;
    }
    switch (flags >> 6) {
      // With a shared high byte of 04 and flags 0x40, the data 1F 2E gives U+041F by code 1 and
      // then U+002E by code 0, which ignores the high byte.
      case 0:
        if (at >= packed.size()) return wide;
        wide.push_back(packed[at++]);
        break;
      case 1:
        if (at >= packed.size()) return wide;
        wide.push_back(static_cast<char16_t>(packed[at++] | high));
        break;
      case 2:
        // This code needs two bytes, low one first, so a single leftover byte ends the name.
        if (at + 1 >= packed.size()) return wide;
        wide.push_back(static_cast<char16_t>(packed[at] | (packed[at + 1] << 8)));
        at += 2;
        break;
      default: {
        if (at >= packed.size()) return wide;
        std::uint8_t length = packed[at++];
        // A run takes its characters from the same positions of the ASCII form. Length 0x03 copies
        // five of them unchanged; 0x81 takes three, adds the correction byte to each modulo 256
        // and sets the shared high byte.
        if (length & 0x80) {
          if (at >= packed.size()) return wide;
          std::uint8_t correction = packed[at++];
          for (int count = (length & 0x7F) + 2; count > 0 && wide.size() < limit; --count) {
            std::size_t pos = wide.size();
            wide.push_back(static_cast<char16_t>(((ascii[pos] + correction) & 0xFF) | high));
          }
        } else {
          for (int count = length + 2; count > 0 && wide.size() < limit; --count) wide.push_back(ascii[wide.size()]);
        }
        break;
      }
    }
    flags = static_cast<std::uint8_t>(flags << 2);
    flag_bits -= 2;
  }
  return wide;
}

RarHeaderReader::RarHeaderReader(std::unique_ptr<RarBytes> bytes, bool rar5, std::uint64_t offset)
    : m_bytes(std::move(bytes)), m_rar5(rar5), m_offset(offset), m_data_end(offset) {}

// Takes ownership of bytes. Encrypted headers are not an error here: the reader is returned, and
// its first next answers kRarMissingPassword.
Result<RarHeaderReader, int> RarHeaderReader::open(std::unique_ptr<RarBytes> bytes) {
  std::array<std::uint8_t, 8> head{};
  std::uint64_t size = bytes->size();
  if (size >= 8 && bytes->read_at(0, head) && std::equal(kRar5Signature.begin(), kRar5Signature.end(), head.begin())) {
    // The reader stays at offset 8, in front of the first block. The probe below only looks at its
    // type; next_rar5 reads the block again, checks its CRC and steps over it.
    RarHeaderReader reader(std::move(bytes), true, 8);
    // The first block is the archive header, or the header-encryption block that hides the rest.
    std::array<std::uint8_t, 16> first{};
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(16, size - 8));
    // Six bytes are the least that can hold the four CRC bytes, a one-byte size and a one-byte
    // type.
    if (length < 6 || !reader.m_bytes->read_at(8, std::span(first).first(length))) return std::unexpected(kRarBadData);
    VintReader probe{std::span<const std::uint8_t>(first).first(length), 4};
    probe.vint();
    std::uint64_t type = probe.vint();
    if (probe.failed) return std::unexpected(kRarBadData);
    if (type == 4)
      reader.m_headers_encrypted = true;
    else if (type != 1)
      return std::unexpected(kRarBadData);
    return reader;
  }
  if (size >= 7 && bytes->read_at(0, std::span(head).first(7)) &&
      std::equal(kRar4Signature.begin(), kRar4Signature.end(), head.begin())) {
    RarHeaderReader reader(std::move(bytes), false, 7);
    std::array<std::uint8_t, 13> main{};
    if (size < 7 + 13 || !reader.m_bytes->read_at(7, main) || main[2] != 0x73) return std::unexpected(kRarBadData);
    std::uint16_t head_size = le16(main, 5);
    if (head_size < 13 || head_size > size - 7) return std::unexpected(kRarBadData);
    std::vector<std::uint8_t> whole(head_size);
    if (!reader.m_bytes->read_at(7, whole)) return std::unexpected(kRarBadData);
    // The checksum covers everything after its own two bytes, so the whole header has to be loaded
    // first.
    if ((crc32_of(std::span(whole).subspan(2)) & 0xFFFF) != le16(whole, 0)) return std::unexpected(kRarBadData);
    // Headers after the archive header are encrypted: nothing can be listed without a password.
    if (le16(whole, 3) & 0x0080) reader.m_headers_encrypted = true;
    // Listing starts behind the archive header: at offset 20 when that header has its minimum of
    // 13 bytes.
    reader.m_offset = reader.m_data_end = 7 + head_size;
    return reader;
  }
  return std::unexpected(kRarNotRar);
}

Result<std::optional<RarEntry>, int> RarHeaderReader::next() {
  if (m_headers_encrypted) return std::unexpected(kRarMissingPassword);
  // Skipping is optional for the caller: the packed data of the entry answered last is stepped
  // over here in any case.
  m_offset = std::max(m_offset, m_data_end);
  return m_rar5 ? next_rar5() : next_rar4();
}

// Tells whether the entry's data is complete, which next does not. If the data should end at 1200
// in a file of 1000 bytes, skip answers kRarReadError, while next takes the position past the end
// for the end of the archive.
Result<void, int> RarHeaderReader::skip() {
  if (m_data_end > m_bytes->size()) return std::unexpected(kRarReadError);
  m_offset = m_data_end;
  return {};
}

Result<std::optional<RarEntry>, int> RarHeaderReader::next_rar4() {
  const std::uint64_t size = m_bytes->size();
  while (true) {
    // An archive may end without its end block, as the archivers themselves accept.
    if (m_offset >= size) return std::optional<RarEntry>{};
    std::array<std::uint8_t, 7> base{};
    if (size - m_offset < 7 || !m_bytes->read_at(m_offset, base)) return std::unexpected(kRarBadData);
    const std::uint8_t type = base[2];
    const std::uint16_t flags = le16(base, 3);
    const std::uint16_t head_size = le16(base, 5);
    // The minimum of 7 also guarantees progress, since a block of size zero would be read again
    // forever.
    if (head_size < 7 || head_size > size - m_offset) return std::unexpected(kRarBadData);
    std::vector<std::uint8_t> header(head_size);
    // The range was checked above, so a failure here comes from reading and not from the contents;
    // hence a different code.
    if (!m_bytes->read_at(m_offset, header)) return std::unexpected(kRarReadError);
    if ((crc32_of(std::span(header).subspan(2)) & 0xFFFF) != le16(header, 0)) return std::unexpected(kRarBadData);
    std::uint64_t add_size = 0;
    if (flags & 0x8000) {
      if (head_size < 11) return std::unexpected(kRarBadData);
      add_size = le32(header, 7);
    }
    const std::uint64_t header_end = m_offset + head_size;
    // The end block finishes the listing even when more bytes follow it.
    if (type == 0x7B) return std::optional<RarEntry>{};
    if (type != 0x74) {
      if (type < 0x72 || type > 0x7B) return std::unexpected(kRarBadData);
      std::uint64_t high = 0;
      // Service blocks carry a 64-bit data size like file blocks.
      if (type == 0x7A && (flags & 0x0100) && head_size >= 40) high = le32(header, 32);
      const std::uint64_t skip = add_size + (high << 32);
      // Both tests catch unsigned wrap-around. Without them a huge size could move the offset
      // backwards and the loop would meet the same blocks again.
      if (skip < add_size || header_end + skip < header_end) return std::unexpected(kRarBadData);
      m_offset = m_data_end = header_end + skip;
      continue;
    }
    if (head_size < 32) return std::unexpected(kRarBadData);
    std::uint64_t packed = le32(header, 7);
    std::uint64_t unpacked = le32(header, 11);
    const std::uint8_t host = header[15];
    const std::uint16_t name_size = le16(header, 26);
    const std::uint32_t attributes = le32(header, 28);
    std::size_t name_at = 32;
    // Large entries keep the upper halves of both sizes in eight more bytes, which push the name
    // from 32 to 40. An upper half of 1 over a lower half of 0 is 4 GiB.
    if (flags & 0x0100) {
      if (head_size < 40) return std::unexpected(kRarBadData);
      packed |= static_cast<std::uint64_t>(le32(header, 32)) << 32;
      unpacked |= static_cast<std::uint64_t>(le32(header, 36)) << 32;
      name_at = 40;
    }
    // head_size is at least name_at by now, so the subtraction cannot wrap.
    if (name_size > head_size - name_at) return std::unexpected(kRarBadData);
    auto name_bytes = std::span<const std::uint8_t>(header).subspan(name_at, name_size);

    RarEntry entry;
    // A flagged name has two forms: plain UTF-8 when it holds no NUL, otherwise the ASCII form, a
    // NUL and the packed difference.
    if (flags & 0x0200) {
      auto nul = std::find(name_bytes.begin(), name_bytes.end(), 0);
      if (nul == name_bytes.end()) {
        entry.name = platform::decode_utf8_lossy(
            std::string_view(reinterpret_cast<const char*>(name_bytes.data()), name_bytes.size()));
      } else {
        auto ascii = name_bytes.first(static_cast<std::size_t>(nul - name_bytes.begin()));
        auto packed_name = name_bytes.subspan(ascii.size() + 1);
        entry.name = utf16_to_utf8(decode_rar4_wide_name(ascii, packed_name));
      }
    } else {
      entry.name = legacy_name(name_bytes);
    }
    entry.name = normalise_name(std::move(entry.name));
    // These constants have the same bits as the RAR 4 header flags, so a mask is enough; next_rar5
    // has to set them one by one.
    entry.flags = flags & (kRarSplitBefore | kRarSplitAfter | kRarEncrypted | kRarSolid);
    // A folder has all three bits set. Testing for any one of them would turn ordinary files into
    // folders.
    if ((flags & 0x00E0) == 0x00E0) entry.flags |= kRarDirectory;
    entry.unpacked_size = unpacked;
    entry.attributes = attributes;
    entry.crc = le32(header, 16);
    // Unix and BeOS write a mode word; DOS, OS/2, Windows and classic Mac OS attribute words.
    entry.host = (host == 3 || host == 5) ? RarHost::Unix : RarHost::Windows;
    entry.legacy_layout = true;
    entry.unpack_version = header[24];
    entry.method = header[25];
    // Parsing could go on right behind the header, but the packed data lies there; m_data_end lets
    // next or skip pass it.
    m_offset = header_end;
    m_data_end = header_end + packed;
    return entry;
  }
}

Result<std::optional<RarEntry>, int> RarHeaderReader::next_rar5() {
  const std::uint64_t size = m_bytes->size();
  while (true) {
    if (m_offset >= size) return std::optional<RarEntry>{};
    // CRC32, then the header size as a variable-length number of at most 3 bytes (2 MiB).
    std::array<std::uint8_t, 7> start{};
    std::size_t start_length = static_cast<std::size_t>(std::min<std::uint64_t>(7, size - m_offset));
    // The minimum is the CRC and one size byte. Near the end of the file fewer than 7 bytes may be
    // left, which is still enough for a short header.
    if (start_length < 5 || !m_bytes->read_at(m_offset, std::span(start).first(start_length)))
      return std::unexpected(kRarBadData);
    VintReader sizes{std::span<const std::uint8_t>(start).first(start_length), 4};
    const std::uint64_t header_size = sizes.vint();
    if (sizes.failed || header_size == 0 || header_size > kRar5HeaderLimit) return std::unexpected(kRarBadData);
    const std::uint64_t size_length = sizes.at - 4;
    // The size field was read from within the file, so the subtractions cannot go below zero.
    if (header_size > size - m_offset - 4 - size_length) return std::unexpected(kRarBadData);
    // The CRC covers the size field as well as the header, so the block holds both and parsing
    // starts size_length bytes in.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size_length + header_size));
    if (!m_bytes->read_at(m_offset + 4, block)) return std::unexpected(kRarReadError);
    if (crc32_of(block) != le32(start, 0)) return std::unexpected(kRarBadData);
    const std::uint64_t header_end = m_offset + 4 + block.size();

    VintReader in{std::span<const std::uint8_t>(block), static_cast<std::size_t>(size_length)};
    const std::uint64_t type = in.vint();
    const std::uint64_t header_flags = in.vint();
    // The two sizes are present only when their flag is set. They must be read in this order, as
    // variable-length fields have no fixed positions.
    const std::uint64_t extra_size = (header_flags & 0x01) ? in.vint() : 0;
    const std::uint64_t data_size = (header_flags & 0x02) ? in.vint() : 0;
    if (in.failed || extra_size > block.size()) return std::unexpected(kRarBadData);
    if (type == 5) return std::optional<RarEntry>{};
    if (type == 4) {
      // Remembering this makes every later call of next fail the same way, instead of parsing
      // encrypted bytes as headers.
      m_headers_encrypted = true;
      return std::unexpected(kRarMissingPassword);
    }
    if (type != 2) {
      m_offset = m_data_end = header_end + data_size;
      // A data size large enough to wrap would lead back to earlier blocks.
      if (m_offset < header_end) return std::unexpected(kRarBadData);
      continue;
    }

    const std::uint64_t file_flags = in.vint();
    RarEntry entry;
    entry.unpacked_size = in.vint();
    entry.attributes = static_cast<std::uint32_t>(in.vint());
    // The value is not used, but its four bytes have to be consumed to reach the next field.
    if (file_flags & 0x02) in.u32();
    if (file_flags & 0x04) entry.crc = in.u32();
    const std::uint64_t compression = in.vint();
    const std::uint64_t host = in.vint();
    const std::uint64_t name_length = in.vint();
    auto name = in.take(name_length);
    // One test covers every field since the type, because a failure sticks. It has to come before
    // the name is used.
    if (in.failed) return std::unexpected(kRarBadData);
    entry.name = normalise_name(
        platform::decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(name.data()), name.size())));
    if (header_flags & 0x08) entry.flags |= kRarSplitBefore;
    if (header_flags & 0x10) entry.flags |= kRarSplitAfter;
    if (compression & 0x40) entry.flags |= kRarSolid;
    if (file_flags & 0x01) entry.flags |= kRarDirectory;
    entry.host = host == 1 ? RarHost::Unix : RarHost::Windows;

    // The extra area closes the header: records of a size, a type and their data.
    VintReader extra{std::span<const std::uint8_t>(block), static_cast<std::size_t>(block.size() - extra_size)};
    // The area is measured back from the end of the block. If it starts before the end of the
    // name, the two sizes contradict each other.
    if (extra.at < in.at) return std::unexpected(kRarBadData);
    while (extra.at < block.size()) {
      const std::uint64_t record_size = extra.vint();
      const std::size_t record_start = extra.at;
      const std::uint64_t record_type = extra.vint();
      // The size counts from behind its own field and so includes the type; zero is therefore
      // impossible.
      if (extra.failed || record_size == 0 || record_size > block.size() - record_start)
        return std::unexpected(kRarBadData);
      if (record_type == 1) entry.flags |= kRarEncrypted;
      if (record_type == 5) entry.redirection = true;
      // The jump follows the stated size, not what was parsed, so unknown types and unread data
      // are passed over. A one-byte size of 5 at offset 50 leads to 51 + 5 = 56.
      extra.at = record_start + static_cast<std::size_t>(record_size);
    }

    m_offset = header_end;
    m_data_end = header_end + data_size;
    // A wrapped end is pinned to the maximum, so skip reports a read error and next finds the
    // archive finished.
    if (m_data_end < header_end) m_data_end = UINT64_MAX;
    return entry;
  }
}

}  // namespace vxl::comic_archive
