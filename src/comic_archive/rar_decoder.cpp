#include "comic_archive/rar_decoder.hpp"

#include <archive_entry.h>

#include <cerrno>
#include <string_view>

#include "comic_archive/rar_headers.hpp"

namespace vxl::comic_archive {

namespace {

bool mentions(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < word.size() && same; ++k) {
      char a = text[i + k];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      same = a == word[k];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

std::expected<RarDecoder, int> RarDecoder::open(const std::string& path) {
  std::unique_ptr<struct archive, Free> handle(archive_read_new());
  if (!handle) return std::unexpected(kRarNoMemory);
  archive_read_support_format_rar(handle.get());
  archive_read_support_format_rar5(handle.get());
  RarDecoder decoder(std::move(handle));
  if (archive_read_open_filename(decoder.m_handle.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
    int code = decoder.failure_code();
    return std::unexpected(code == kRarUnknown ? kRarOpenFailed : code);
  }
  return decoder;
}

// The library reports failures as sentences of its own; they are sorted into the table's
// categories by what they name.
int RarDecoder::failure_code() const {
  const char* text = archive_error_string(m_handle.get());
  std::string_view message = text ? text : "";
  if (archive_errno(m_handle.get()) == ENOMEM) return kRarNoMemory;
  if (mentions(message, "crc") || mentions(message, "checksum")) return kRarBadData;
  if (mentions(message, "truncated") || mentions(message, "premature") || mentions(message, "end of"))
    return kRarReadError;
  if (mentions(message, "password") || mentions(message, "encrypt")) return kRarMissingPassword;
  if (mentions(message, "unsupported") || mentions(message, "unavailable") || mentions(message, "invalid") ||
      mentions(message, "solid"))
    return kRarUnknownFormat;
  if (mentions(message, "unrecognized archive format")) return kRarNotRar;
  return kRarUnknown;
}

std::expected<std::optional<std::optional<std::uint64_t>>, int> RarDecoder::next() {
  struct archive_entry* entry = nullptr;
  int status = archive_read_next_header(m_handle.get(), &entry);
  if (status == ARCHIVE_EOF) return std::optional<std::optional<std::uint64_t>>{};
  if (status < ARCHIVE_WARN) return std::unexpected(failure_code());
  std::optional<std::uint64_t> size;
  if (archive_entry_size_is_set(entry)) size = static_cast<std::uint64_t>(archive_entry_size(entry));
  return std::optional<std::optional<std::uint64_t>>(size);
}

std::expected<DecodedPage, int> RarDecoder::read(std::uint64_t expected) {
  DecodedPage page;
  page.bytes.resize(static_cast<std::size_t>(expected));
  std::size_t got = 0;
  while (got < page.bytes.size()) {
    la_ssize_t n = archive_read_data(m_handle.get(), page.bytes.data() + got, page.bytes.size() - got);
    if (n < 0) return std::unexpected(failure_code());
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  page.bytes.resize(got);
  if (got == expected) {
    // One byte more tells a longer entry apart without decoding the rest of it.
    std::uint8_t extra = 0;
    la_ssize_t n = archive_read_data(m_handle.get(), &extra, 1);
    if (n < 0) return std::unexpected(failure_code());
    page.longer = n > 0;
  }
  return page;
}

std::expected<void, int> RarDecoder::skip() {
  if (archive_read_data_skip(m_handle.get()) != ARCHIVE_OK) return std::unexpected(failure_code());
  return {};
}

}  // namespace vxl::comic_archive
