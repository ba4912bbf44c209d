#pragma once
// The decoder side of a RAR read: entry data through libarchive (RAR 4 and RAR 5, CRC checked
// as it reads), or through unarr for the RAR 1.5-4.x archives libarchive does not decode
// (solid ones and those packed by a method before RAR 2.9). It runs in step with
// RarHeaderReader, one entry per file header; a failure answers a code of the same table as
// the header reader's.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comic_archive/archive_libraries.hpp"
#include "comic_archive/rar_headers.hpp"
#include "platform/result.hpp"

namespace vxl::comic_archive {

struct DecodedPage {
  std::vector<std::uint8_t> bytes;
  bool longer = false;  // the entry held more bytes than its header said
};

// The decoders' handles, closed through the library that opened them.
struct FreeArchive {
  const LibArchive* api = nullptr;
  void operator()(struct archive* handle) const { api->archive_read_free(handle); }
};
struct CloseStream {
  const Unarr* api = nullptr;
  void operator()(ar_stream* stream) const { api->ar_close(stream); }
};
struct CloseArchive {
  const Unarr* api = nullptr;
  void operator()(ar_archive* archive) const { api->ar_close_archive(archive); }
};

class RarDecoder {
 public:
  [[nodiscard]] static Result<RarDecoder, int> open(const std::string& path);
  // The unarr reader, for archives whose entries need it (rar_entry_needs_legacy_decoder).
  [[nodiscard]] static Result<RarDecoder, int> open_legacy(const std::string& path);

  // The entry the header reader answered as `header`: its unpacked size as the decoder sees
  // it (none when it cannot tell); none at the end.
  [[nodiscard]] Result<std::optional<std::optional<std::uint64_t>>, int> next(const RarEntry& header);
  // The current entry's bytes, never more than `expected` plus one.
  [[nodiscard]] Result<DecodedPage, int> read(std::uint64_t expected);
  [[nodiscard]] Result<void, int> skip();

 private:
  RarDecoder() = default;
  int failure_code() const;

  // The library in use: libarchive, or unarr for the legacy reader.
  const LibArchive* m_archive = nullptr;
  const Unarr* m_unarr = nullptr;
  std::unique_ptr<struct archive, FreeArchive> m_handle;
  // unarr: the archive is declared after its stream, so it closes first.
  std::unique_ptr<ar_stream, CloseStream> m_stream;
  std::unique_ptr<ar_archive, CloseArchive> m_legacy;
  bool m_entry_read = true;  // unarr: no current entry, or its data was taken
};

// Whether libarchive cannot decode the entry, so that its archive goes through unarr: a
// RAR 1.5-4.x entry that continues a solid stream, or one packed by a method older than
// RAR 2.9.
bool rar_entry_needs_legacy_decoder(const RarEntry& entry);

}  // namespace vxl::comic_archive
