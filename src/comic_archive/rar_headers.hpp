#pragma once
// The headers of a RAR archive (the RAR 1.5-4.x layout and the RAR 5 layout), read by us
// rather than by the decoder: the comic repacker needs the split, encryption, directory and
// attribute facts of every entry exactly, before any page is decoded, and the decoder hides
// some of them. Only headers are read: data areas are stepped over by their stated size.
//
// Failures are the archive library's classic codes (10 end, 12 damaged, 13 not RAR, 18 read
// error, 22 password needed), so one text table serves every phase (rar_error_text).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::comic_archive {

enum class RarPhase { Open, Header, Process };

inline constexpr int kRarEnd = 10;
inline constexpr int kRarNoMemory = 11;
inline constexpr int kRarBadData = 12;
inline constexpr int kRarNotRar = 13;
inline constexpr int kRarUnknownFormat = 14;
inline constexpr int kRarOpenFailed = 15;
inline constexpr int kRarReadError = 18;
inline constexpr int kRarUnknown = 21;
inline constexpr int kRarMissingPassword = 22;

// The library's text for a code, chosen by the phase where the code arose.
std::string rar_error_text(int code, RarPhase phase);

// Entry flags in the library's own form, the same for both layouts.
inline constexpr std::uint32_t kRarSplitBefore = 0x01;
inline constexpr std::uint32_t kRarSplitAfter = 0x02;
inline constexpr std::uint32_t kRarEncrypted = 0x04;
inline constexpr std::uint32_t kRarSolid = 0x10;
inline constexpr std::uint32_t kRarDirectory = 0x20;

// Which attribute word an entry carries: a Unix mode, or DOS/Windows attributes.
enum class RarHost { Windows, Unix };

struct RarEntry {
  // UTF-8, backslashes turned into slashes; unpaired surrogates of old names become U+FFFD.
  std::string name;
  std::uint32_t flags = 0;
  std::uint64_t unpacked_size = 0;
  std::uint32_t attributes = 0;
  RarHost host = RarHost::Windows;
  // The CRC-32 of the unpacked data, when the header carries one (a RAR 5 entry may carry a
  // BLAKE2 hash instead).
  std::optional<std::uint32_t> crc;
  // A RAR 5 link or junction record: the entry stands for a link, whatever its attributes say.
  bool redirection = false;
  // RAR 1.5-4.x: the layout, and the version and method byte the entry was packed with
  // (0x30 stores it; versions below 29 are the methods before RAR 2.9).
  bool legacy_layout = false;
  std::uint8_t unpack_version = 0;
  std::uint8_t method = 0;
};

// Where the bytes come from: a file, or memory (the fuzz target).
class RarBytes {
 public:
  virtual ~RarBytes() = default;
  virtual std::uint64_t size() const = 0;
  // False on a read failure or when fewer bytes exist.
  [[nodiscard]] virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

std::unique_ptr<RarBytes> rar_memory_bytes(std::span<const std::uint8_t> bytes);
// Answers the code 15 when the file cannot be opened.
[[nodiscard]] Result<std::unique_ptr<RarBytes>, int> rar_file_bytes(const std::string& path);

class RarHeaderReader {
 public:
  // Reads the signature and the archive header: 13 for anything else than RAR, 12 for a
  // damaged archive header.
  [[nodiscard]] static Result<RarHeaderReader, int> open(std::unique_ptr<RarBytes> bytes);

  // The next file entry, none at the archive's end; service and comment blocks are stepped over.
  [[nodiscard]] Result<std::optional<RarEntry>, int> next();
  // Steps over the data of the entry `next` answered: 18 when it runs past the end of the file.
  [[nodiscard]] Result<void, int> skip();

 private:
  RarHeaderReader(std::unique_ptr<RarBytes> bytes, bool rar5, std::uint64_t offset);
  [[nodiscard]] Result<std::optional<RarEntry>, int> next_rar4();
  [[nodiscard]] Result<std::optional<RarEntry>, int> next_rar5();

  std::unique_ptr<RarBytes> m_bytes;
  bool m_rar5 = false;
  std::uint64_t m_offset = 0;    // the next header
  std::uint64_t m_data_end = 0;  // where the current entry's data ends
  bool m_headers_encrypted = false;
};

// The old layout's Unicode names: the ASCII form, a NUL, then the wide form packed against it.
// Answers UTF-16 code units.
std::u16string decode_rar4_wide_name(std::span<const std::uint8_t> ascii, std::span<const std::uint8_t> packed);

}  // namespace vxl::comic_archive
