/*
 * Lays out ZIP and tar archives byte by byte and writes them straight to a file descriptor. Both
 * writers take calls to add, then one finish, which appends the closing records and syncs the
 * file. The ZIP writer counts what it has written and remembers each entry, because its central
 * directory repeats the metadata and points back at every local header. The tar writer keeps no
 * such state, as each tar header stands alone. Every failed write ends the call with the error
 * text.
 */
#include "comic_archive/archive_writers.hpp"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os_error.hpp"

namespace vxl::comic_archive {

namespace {

// Each signature is stored low byte first, so 0x04034b50 reaches the file as 50 4b 03 04, the
// familiar "PK" followed by 3 and 4.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
// Made by Unix (so that the mode in the external attributes counts), ZIP version 4.5.
constexpr std::uint16_t kMadeBy = (3 << 8) | 45;
// The version a reader needs, times ten: 1.0 for a stored entry, 4.5 once ZIP64 fields are used.
constexpr std::uint16_t kNeedStored = 10;
constexpr std::uint16_t kNeedZip64 = 45;
// A regular file with permissions 0644, in the upper half of the external attributes.
constexpr std::uint32_t kExternalAttributes = 0x81A4u << 16;

// Collects a record in memory in the little-endian order ZIP demands, whatever the machine's own
// order.
struct Bytes {
  std::vector<std::uint8_t> data;
  // Keeps the low 16 bits only: 0x1234 is appended as 34 12, and higher bits are dropped, so
  // callers shift or mask what they want stored.
  void u16(std::uint32_t v) {
    data.push_back(static_cast<std::uint8_t>(v));
    data.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
  }
  void text(std::string_view s) { data.insert(data.end(), s.begin(), s.end()); }
};

Result<void> flush_to_disk(int fd) {
  if (::fsync(fd) != 0) return std::unexpected(platform::last_os_error_text());
  return {};
}

}  // namespace

// zlib takes a 32-bit length, so larger inputs are fed in parts of at most 1 GiB, with the running
// CRC carried over. 2.5 GiB takes three rounds, and empty input gives 0.
std::uint32_t crc32_bytes(std::span<const std::uint8_t> bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t part = std::min<std::size_t>(bytes.size() - done, 1u << 30);
    crc = ::crc32(crc, bytes.data() + done, static_cast<uInt>(part));
    done += part;
  }
  return static_cast<std::uint32_t>(crc);
}

// A short write moves done forward and the loop sends the rest; an interrupted call is simply
// repeated. On failure, part of the bytes may already be in the file.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(platform::last_os_error_text());
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// The date packs years since 1980, month and day; the time packs hours, minutes and seconds
// halved, so odd seconds are lost. 2024-03-15 10:30:20 gives 0x586F for the date and 0x53CA for
// the time. The fallback is year 0, month 1, day 1, as a zero month or day would be no valid date.
std::uint32_t dos_date_time(std::time_t moment) {
  std::tm utc{};
  if (!::gmtime_r(&moment, &utc)) return (1u << 5 | 1u) << 16;
  int year = utc.tm_year + 1900;
  if (year < 1980 || year > 2107) return (1u << 5 | 1u) << 16;
  std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  std::uint32_t time = static_cast<std::uint32_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  return date << 16 | time;
}

// The position moves only after a complete write. It is the source of every offset stored in the
// archive, so all output must go through here.
Result<void> ZipWriter::write(std::span<const std::uint8_t> bytes) {
  auto written = write_all(m_fd.get(), bytes);
  if (written) m_position += bytes.size();
  return written;
}

Result<void> ZipWriter::add(std::string_view name, std::span<const std::uint8_t> bytes, std::time_t moment) {
  // The offset is taken before anything is written, so it names the first byte of this entry's
  // local header.
  Entry entry{.name = std::string(name),
              .crc = crc32_bytes(bytes),
              .size = bytes.size(),
              .offset = m_position,
              .dos_time = dos_date_time(moment)};
  // Pages stay below 4 GiB (128 MiB each), so their sizes always fit the classic fields; only
  // the offsets of a large archive need ZIP64, and those live in the central directory.
  Bytes header;
  header.u32(kLocalSignature);
  header.u16(kNeedStored);
  header.u16(0);  // flags
  header.u16(0);  // stored
  header.u16(entry.dos_time & 0xFFFF);
  header.u16(entry.dos_time >> 16);
  header.u32(entry.crc);
  header.u32(static_cast<std::uint32_t>(entry.size));
  header.u32(static_cast<std::uint32_t>(entry.size));
  header.u16(static_cast<std::uint32_t>(name.size()));
  header.u16(0);  // extra length
  header.text(name);
  if (auto w = write(header.data); !w) return w;
  if (auto w = write(bytes); !w) return w;
  // Recorded only once header and data are both written, so the central directory never lists an
  // entry that failed halfway.
  m_entries.push_back(std::move(entry));
  return {};
}

Result<void> ZipWriter::finish() {
  const std::uint64_t directory_offset = m_position;
  Bytes directory;
  for (const auto& entry : m_entries) {
    // 0xFFFFFFFF itself counts as far, because in the classic field that value means "look in the
    // ZIP64 field". An entry at 5 GiB stores the marker there and its true offset in the extra
    // field.
    const bool far = entry.offset >= 0xFFFFFFFFull;
    directory.u32(kCentralSignature);
    directory.u16(kMadeBy);
    directory.u16(far ? kNeedZip64 : kNeedStored);
    directory.u16(0);
    directory.u16(0);
    directory.u16(entry.dos_time & 0xFFFF);
    directory.u16(entry.dos_time >> 16);
    directory.u32(entry.crc);
    directory.u32(static_cast<std::uint32_t>(entry.size));
    directory.u32(static_cast<std::uint32_t>(entry.size));
    directory.u16(static_cast<std::uint32_t>(entry.name.size()));
    // Twelve bytes: two for the field's id, two for its length and eight for the offset.
    directory.u16(far ? 12 : 0);  // the ZIP64 field with the offset alone
    directory.u16(0);             // comment
    directory.u16(0);             // disk
    directory.u16(0);             // internal attributes
    directory.u32(kExternalAttributes);
    directory.u32(far ? 0xFFFFFFFFu : static_cast<std::uint32_t>(entry.offset));
    directory.text(entry.name);
    if (far) {
      directory.u16(0x0001);
      directory.u16(8);
      directory.u64(entry.offset);
    }
    // Written in parts so that 100,000 entries never sit in memory twice.
    if (directory.data.size() >= (1u << 20)) {
      if (auto w = write(directory.data); !w) return w;
      directory.data.clear();
    }
  }
  if (auto w = write(directory.data); !w) return w;
  // Correct only after the last part is written, since m_position grows with each flush.
  const std::uint64_t directory_size = m_position - directory_offset;
  const std::uint64_t count = m_entries.size();

  Bytes end;
  // Any one of the three is enough: 70,000 small pages need ZIP64 for their count although every
  // offset fits in 32 bits.
  const bool zip64 = count > 0xFFFF || directory_offset > 0xFFFFFFFFull || directory_size > 0xFFFFFFFFull;
  if (zip64) {
    // Nothing of the end buffer is written yet, so the position is exactly where the ZIP64 record
    // will start. The locator below needs it, as readers find the record from the end of the file.
    const std::uint64_t record_offset = m_position;
    end.u32(kZip64EndSignature);
    end.u64(44);  // the record's size after this field
    end.u16(kMadeBy);
    end.u16(kNeedZip64);
    end.u32(0);
    end.u32(0);
    end.u64(count);
    end.u64(count);
    end.u64(directory_size);
    end.u64(directory_offset);
    end.u32(kZip64LocatorSignature);
    end.u32(0);
    end.u64(record_offset);
    end.u32(1);
  }
  end.u32(kEndSignature);
  end.u16(0);
  end.u16(0);
  // The all-ones values send a reader to the ZIP64 record for the real numbers.
  end.u16(zip64 ? 0xFFFF : static_cast<std::uint32_t>(count));
  end.u16(zip64 ? 0xFFFF : static_cast<std::uint32_t>(count));
  end.u32(directory_size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory_size));
  end.u32(zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory_offset));
  end.u16(0);  // comment
  if (auto w = write(end.data); !w) return w;
  return flush_to_disk(m_fd.get());
}

// Numbers are octal text: a size of 1000 becomes "00000001750". Fields not set here stay NUL,
// which also terminates the shorter texts.
std::vector<std::uint8_t> tar_header(std::string_view name, std::uint64_t size) {
  std::vector<std::uint8_t> header(512, 0);
  auto put = [&](std::size_t at, std::string_view text) { std::memcpy(header.data() + at, text.data(), text.size()); };
  // The name field holds 100 bytes and a longer name is cut to fit; planned page names such as
  // "0001.jpg" are far shorter.
  put(0, name.substr(0, 100));
  put(100, "0000644");
  char digits[16];
  std::snprintf(digits, sizeof digits, "%011llo", static_cast<unsigned long long>(size));
  put(124, std::string_view(digits, 11));
  put(136, "00000000000");
  // Type flag 0 is a NUL byte: a regular file. GNU magic: "ustar" and a blank, version " \0".
  put(257, "ustar ");
  put(263, " ");
  // The checksum is defined over the header with its own field filled with blanks, so these must
  // be in place before the sum and every other field must be set by then.
  put(148, "        ");
  unsigned sum = 0;
  for (auto byte : header) sum += byte;
  std::snprintf(digits, sizeof digits, "%07o", sum);
  std::memcpy(header.data() + 148, digits, 8);  // seven digits and their NUL
  return header;
}

Result<void> TarWriter::add(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto header = tar_header(name, bytes.size());
  if (auto w = write_all(m_fd, header); !w) return w;
  if (auto w = write_all(m_fd, bytes); !w) return w;
  static const std::vector<std::uint8_t> zeros(512, 0);
  // Tar data fills whole 512-byte blocks: 1000 bytes get 24 zeros, while 1024 get none thanks to
  // the outer remainder.
  std::size_t padding = (512 - bytes.size() % 512) % 512;
  return write_all(m_fd, std::span(zeros).first(padding));
}

Result<void> TarWriter::finish() {
  static const std::vector<std::uint8_t> zeros(1024, 0);
  if (auto w = write_all(m_fd, zeros); !w) return w;
  return flush_to_disk(m_fd);
}

}  // namespace vxl::comic_archive
