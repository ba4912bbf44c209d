#pragma once
// The decoder side of a RAR read: entry data through libarchive (RAR 4 and RAR 5, CRC checked
// as it reads). It runs in step with RarHeaderReader, one entry per file header; what the
// library cannot decode (solid old-layout archives, unknown methods) fails with a code of the
// same table as the header reader's.
#include <archive.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vxl::comic_archive {

struct DecodedPage {
  std::vector<std::uint8_t> bytes;
  bool longer = false;  // the entry held more bytes than its header said
};

class RarDecoder {
 public:
  static std::expected<RarDecoder, int> open(const std::string& path);

  // The next entry's unpacked size as the library sees it (none when it cannot tell);
  // none at the end.
  std::expected<std::optional<std::optional<std::uint64_t>>, int> next();
  // The current entry's bytes, never more than `expected` plus one.
  std::expected<DecodedPage, int> read(std::uint64_t expected);
  std::expected<void, int> skip();

 private:
  struct Free {
    void operator()(struct archive* handle) const { archive_read_free(handle); }
  };
  explicit RarDecoder(std::unique_ptr<struct archive, Free> handle) : m_handle(std::move(handle)) {}
  int failure_code() const;

  std::unique_ptr<struct archive, Free> m_handle;
};

}  // namespace vxl::comic_archive
