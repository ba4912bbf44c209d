/*
 * Decodes RAR entries through one of two C libraries: open sets up libarchive, open_legacy sets up
 * unarr, and from then on a non-null m_legacy picks the branch in next, read and skip. The caller
 * moves to an entry with next, then takes its bytes with read or passes over it with skip. On the
 * unarr side m_entry_read remembers whether the current entry's data has been dealt with, so next
 * can drain one that was left. Failures come back as kRar codes, which the libarchive branch
 * derives mainly from the library's message text.
 */
#include "comic_archive/rar_decoder.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::comic_archive {

namespace {

// Capitals are folded in text alone, so word must be given in lower case: "crc" is found in "Bad
// CRC", while "CRC" would match nothing.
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

// A version 20 entry with method 0x33 answers true, one with method 0x30 false unless it is solid.
// Without legacy_layout the answer is false even for a solid entry.
bool rar_entry_needs_legacy_decoder(const RarEntry& entry) {
  if (!entry.legacy_layout) return false;
  return (entry.flags & kRarSolid) != 0 || (entry.unpack_version < 29 && entry.method != 0x30);
}

Result<RarDecoder, int> RarDecoder::open(const std::string& path) {
  auto api = libarchive();
  if (!api) return std::unexpected(kRarOpenFailed);
  RarDecoder decoder;
  decoder.m_archive = *api;
  decoder.m_handle = std::unique_ptr<struct archive, FreeArchive>((*api)->archive_read_new(), FreeArchive{*api});
  if (!decoder.m_handle) return std::unexpected(kRarNoMemory);
  (*api)->archive_read_support_format_rar(decoder.m_handle.get());
  (*api)->archive_read_support_format_rar5(decoder.m_handle.get());
  // The two RAR readers are the only formats enabled above, so a file of another kind fails here.
  // A failure that the message does not explain becomes kRarOpenFailed.
  if ((*api)->archive_read_open_filename(decoder.m_handle.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
    int code = decoder.failure_code();
    return std::unexpected(code == kRarUnknown ? kRarOpenFailed : code);
  }
  return decoder;
}

// The library reports failures as sentences of its own; they are sorted into the table's
// categories by what they name.
int RarDecoder::failure_code() const {
  const char* text = m_archive->archive_error_string(m_handle.get());
  // The library may have no message, and a string_view cannot be built from a null pointer.
  std::string_view message = text ? text : "";
  // The order of the tests decides for a message that fits several: one naming both encryption and
  // something unavailable is a missing password, not an unknown format.
  if (m_archive->archive_errno(m_handle.get()) == ENOMEM) return kRarNoMemory;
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

Result<RarDecoder, int> RarDecoder::open_legacy(const std::string& path) {
  auto api = unarr();
  if (!api) return std::unexpected(kRarOpenFailed);
  RarDecoder decoder;
  decoder.m_unarr = *api;
  decoder.m_stream = std::unique_ptr<ar_stream, CloseStream>((*api)->ar_open_file(path.c_str()), CloseStream{*api});
  if (!decoder.m_stream) return std::unexpected(kRarOpenFailed);
  decoder.m_legacy = std::unique_ptr<ar_archive, CloseArchive>((*api)->ar_open_rar_archive(decoder.m_stream.get()),
                                                               CloseArchive{*api});
  if (!decoder.m_legacy) return std::unexpected(kRarNotRar);
  return decoder;
}

Result<std::optional<std::optional<std::uint64_t>>, int> RarDecoder::next(const RarEntry& header) {
  if (m_legacy) {
    // unarr steps over folder entries by itself.
    if (header.flags & kRarDirectory) return std::optional<std::optional<std::uint64_t>>(std::uint64_t{0});
    // m_entry_read starts true, so the first call has nothing to drain; later calls finish an
    // entry that was neither read nor skipped before the parser moves on.
    VXL_TRY(skip());
    m_entry_read = false;
    // A false answer can mean the end or a damaged header, and ar_at_eof tells them apart.
    if (!m_unarr->ar_parse_entry(m_legacy.get())) {
      if (!m_unarr->ar_at_eof(m_legacy.get())) return std::unexpected(kRarBadData);
      return std::optional<std::optional<std::uint64_t>>{};
    }
    return std::optional<std::optional<std::uint64_t>>(
        static_cast<std::uint64_t>(m_unarr->ar_entry_get_size(m_legacy.get())));
  }
  struct archive_entry* entry = nullptr;
  int status = m_archive->archive_read_next_header(m_handle.get(), &entry);
  if (status == ARCHIVE_EOF) return std::optional<std::optional<std::uint64_t>>{};
  // ARCHIVE_WARN is negative too, but it leaves a usable entry, so only the codes below it count
  // as failures.
  if (status < ARCHIVE_WARN) return std::unexpected(failure_code());
  std::optional<std::uint64_t> size;
  if (m_archive->archive_entry_size_is_set(entry))
    size = static_cast<std::uint64_t>(m_archive->archive_entry_size(entry));
  // The outer optional is filled even when size is empty, which keeps an unknown size distinct
  // from the end of the archive.
  return std::optional<std::optional<std::uint64_t>>(size);
}

Result<DecodedPage, int> RarDecoder::read(std::uint64_t expected) {
  DecodedPage page;
  if (m_legacy) {
    // unarr hands out exactly the entry's size and checks its CRC at the end.
    const std::uint64_t size = m_unarr->ar_entry_get_size(m_legacy.get());
    m_entry_read = true;
    if (size != expected) {
      page.longer = size > expected;
      return page;
    }
    page.bytes.resize(static_cast<std::size_t>(size));
    if (size > 0 && !m_unarr->ar_entry_uncompress(m_legacy.get(), page.bytes.data(), page.bytes.size()))
      return std::unexpected(kRarBadData);
    return page;
  }
  page.bytes.resize(static_cast<std::size_t>(expected));
  std::size_t got = 0;
  // One call may deliver less than was asked for. Zero means the entry ended early, and the resize
  // below then cuts the buffer to what arrived.
  while (got < page.bytes.size()) {
    la_ssize_t n = m_archive->archive_read_data(m_handle.get(), page.bytes.data() + got, page.bytes.size() - got);
    if (n < 0) return std::unexpected(failure_code());
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  page.bytes.resize(got);
  if (got == expected) {
    // One byte more tells a longer entry apart without decoding the rest of it.
    std::uint8_t extra = 0;
    la_ssize_t n = m_archive->archive_read_data(m_handle.get(), &extra, 1);
    if (n < 0) return std::unexpected(failure_code());
    page.longer = n > 0;
  }
  return page;
}

Result<void, int> RarDecoder::skip() {
  if (m_legacy) {
    // A solid stream goes on through every entry: one left unread is decoded all the same.
    if (m_entry_read) return {};
    m_entry_read = true;
    std::uint64_t left = m_unarr->ar_entry_get_size(m_legacy.get());
    std::vector<std::uint8_t> chunk(64 * 1024);
    // The data is decoded into a scratch buffer and dropped: 150000 bytes take two chunks of 65536
    // and one of 18928.
    while (left > 0) {
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      if (!m_unarr->ar_entry_uncompress(m_legacy.get(), chunk.data(), n)) return std::unexpected(kRarBadData);
      left -= n;
    }
    return {};
  }
  if (m_archive->archive_read_data_skip(m_handle.get()) != ARCHIVE_OK) return std::unexpected(failure_code());
  return {};
}

}  // namespace vxl::comic_archive
