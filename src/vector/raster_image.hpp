#pragma once
// Raster images in memory (8-bit straight RGBA, rows top to bottom) and their files: the size
// from a PNG, JPEG or WebP header, whole decodes within a pixel budget, and the encoders of the
// rendered output. A hostile header (a 100000 × 100000 canvas) is refused before any pixel
// buffer is allocated.
#include <cstdint>
#include <cstdio>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pixel_budget/pixel_budget.hpp"
#include "platform/result.hpp"

namespace vxl::vector {

// The most pixels any decode or render holds: the program's one budget.
inline constexpr std::uint64_t kPixelBudget = pixel_budget::kPixelBudget;

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width × height × 4
};

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The EXIF orientation (1 to 8) a JPEG's APP1 segment records; 1 when it records none.
int jpeg_orientation(std::span<const std::uint8_t> bytes);
// The picture turned and mirrored upright from the way the orientation says it is stored.
Image upright(const Image& image, int orientation);

// `extension` lower-cased: png, jpg, jpeg or webp names the codec, whatever the bytes are. A JPEG
// is decoded upright and its size is the upright size.
[[nodiscard]] Result<ImageSize> read_image_size(const std::string& path, std::string_view extension);
[[nodiscard]] Result<Image> decode_image(const std::string& path, std::string_view extension);
[[nodiscard]] Result<Image> decode_image_bytes(std::span<const std::uint8_t> bytes, std::string_view extension);

// Encoders into an open file. PNG: colour type 6, fastest deflate, adaptive row filters. JPEG:
// RGB at the given quality. WebP: lossless, alpha kept.
[[nodiscard]] Result<void> encode_png(const Image& image, std::FILE* out);
[[nodiscard]] Result<void> encode_jpeg_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                                           int quality, std::FILE* out);
[[nodiscard]] Result<void> encode_webp_lossless(const Image& image, std::FILE* out);
// encode_png into a new file at `path` (replacing it).
[[nodiscard]] Result<void> write_png_file(const Image& image, const std::string& path);

// Each pixel (R, G, B, A) over white: C becomes (C × A + 255 × (255 − A)) / 255, truncated.
// Trailing bytes that make no whole pixel are ignored.
std::vector<std::uint8_t> flatten_rgba_on_white(std::span<const std::uint8_t> rgba);

// Scaled with a triangle (linear) filter that widens with the reduction, so every source pixel
// counts when shrinking.
Image resize_triangle(const Image& image, std::uint32_t width, std::uint32_t height);

}  // namespace vxl::vector
