#pragma once
// The two layouts a repacked comic is written in, byte for byte: a ZIP of stored entries (with
// the ZIP64 records once it outgrows the classic fields) and a GNU-format tar. Both write pages
// in the order they are given and fail with the I/O error's display text.
#include <cstdint>
#include <ctime>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace vxl::comic_archive {

// The MS-DOS date (high 16 bits) and time (low 16 bits) of a UTC moment; 1980-01-01 00:00:00
// for a year outside 1980-2107.
std::uint32_t dos_date_time(std::time_t moment);

// The CRC-32 of ZIP and of the RAR headers.
std::uint32_t crc32_bytes(std::span<const std::uint8_t> bytes);

class ZipWriter {
 public:
  // Takes over `fd`, written from its current position (the start of an empty file).
  explicit ZipWriter(platform::UniqueFd fd) : m_fd(std::move(fd)) {}

  // One stored entry, its local header carrying CRC and sizes, dated `moment`.
  [[nodiscard]] Result<void> add(std::string_view name, std::span<const std::uint8_t> bytes, std::time_t moment);
  // The central directory and end records, then the data flushed to the disk.
  [[nodiscard]] Result<void> finish();

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint32_t dos_time = 0;
  };
  [[nodiscard]] Result<void> write(std::span<const std::uint8_t> bytes);

  platform::UniqueFd m_fd;
  std::uint64_t m_position = 0;
  std::vector<Entry> m_entries;
};

// The 512-byte header of one regular file of `size` bytes.
std::vector<std::uint8_t> tar_header(std::string_view name, std::uint64_t size);

class TarWriter {
 public:
  // Borrows `fd`; the caller closes it.
  explicit TarWriter(int fd) : m_fd(fd) {}
  [[nodiscard]] Result<void> add(std::string_view name, std::span<const std::uint8_t> bytes);
  // The two zero blocks, then the data flushed to the disk.
  [[nodiscard]] Result<void> finish();

 private:
  int m_fd;
};

// Writes all of `bytes`, retrying short writes.
[[nodiscard]] Result<void> write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace vxl::comic_archive
