#pragma once
// Whether a file is an animated WebP, and if so its canvas and the display time of every
// frame, read from the RIFF chunks with a handful of small reads (no image data is decoded).
// The file's name plays no part; any file is judged by its bytes.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace vxl::animated_image {

inline constexpr std::size_t kFrameLimit = 10'000;

struct AnimationLayout {
  std::vector<std::uint32_t> delays;  // milliseconds, 1 to 16,777,215, one per frame
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool operator==(const AnimationLayout&) const = default;
};

// None: not an animated WebP. An error: the system's text, or one of the sentences for a
// damaged or oversized animation.
[[nodiscard]] Result<std::optional<AnimationLayout>> validate_animated_webp(const std::string& path);

// The same walk over any bytes: `read_at` fills its span from an offset or answers an error.
using ReadAt = std::function<Result<void>(std::uint64_t, std::span<std::uint8_t>)>;
[[nodiscard]] Result<std::optional<AnimationLayout>> validate_animated_webp_bytes(std::uint64_t length,
                                                                                  const ReadAt& read_at);

}  // namespace vxl::animated_image
