#pragma once
// The size a picture declares in its header, read from its first bytes without decoding it:
// PNG, JPEG, GIF, WebP, BMP, TIFF, ICO/CUR, PSD, QOI, PCX and the ISO media files (AVIF and
// HEIC pictures by their "ispe" property, MP4 and QuickTime movies by their video sample
// entries), and Matroska, WebM and AVI movies by their video tracks' headers. The format is
// told by the bytes, never by a file name. The page's reader
// (frontend/src/engine/pictures/pictureSize.ts) knows the same pictures and movies.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace vxl::pixel_budget {

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t pixels() const { return std::uint64_t{width} * height; }
  bool operator==(const PictureSize&) const = default;
};

// Up to `count` bytes from `offset`: fewer at the end of the data, none past it.
using ByteSource = std::function<std::string(std::uint64_t offset, std::size_t count)>;

// The declared size, or none when the bytes are not a picture or movie this reader knows or
// the header it needs is not there. The source is read in small pieces where the size sits (a
// JPEG's frame header after its metadata segments, a movie's sample entries behind its media
// data), never whole.
std::optional<PictureSize> picture_size(const ByteSource& source);
std::optional<PictureSize> picture_size(std::span<const std::uint8_t> bytes);

// The file's declared size, read with the same pieces; none when it cannot be opened or read.
std::optional<PictureSize> picture_size_of_file(const std::string& path);

}  // namespace vxl::pixel_budget
