#pragma once
// An animated WebP kept as an animated PNG with every frame and every frame's display time:
// ImageMagick expands the animation into full-canvas PNG frames inside a private folder, and
// FFmpeg assembles them into an APNG timed by an ffconcat list written from the delays. Both
// tools run as children of the caller's conversion, so a cancel or a closed window ends them.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "animated_image/webp_animation.hpp"
#include "preview_storage/preview_storage.hpp"
#include "platform/result.hpp"

namespace vxl::animated_image {

// The free space every preview keeps in reserve.
inline constexpr std::uint64_t kPreviewReserve = preview_storage::kPreviewMinFreeBytes;
inline constexpr std::string_view kFramesFolderPrefix = "vxl-animation-";

// Bytes available to the user on the temporary folder's volume; none when unknown.
using FreeSpace = std::function<std::optional<std::uint64_t>()>;

// 4 bytes per canvas pixel per frame plus 64 MiB, saturating instead of wrapping.
std::uint64_t free_space_need(const AnimationLayout& layout);

// "ffconcat version 1.0", then per frame its file, a framerate option and its duration.
std::string ffconcat_text(const std::vector<std::uint32_t>& delays);

// Runs `program` under the conversion (unregistered without an id); answers its standard
// output, or "Couldn’t preserve the animated image: " and its standard error on a failed exit.
[[nodiscard]] Result<std::string> run_animation_tool(const std::string& program, const std::vector<std::string>& args,
                                                     const std::string& label,
                                                     const std::optional<std::string>& conversion_id);

struct PreserveRequest {
  std::string input;
  std::string output;
  AnimationLayout layout;
  std::string magick;
  std::string ffmpeg;
  std::string label;
  std::optional<std::string> conversion_id;
};

// The output is left alone on failure; the caller removes it. The frames folder goes on
// every path.
[[nodiscard]] Result<void> preserve_animated_image(const PreserveRequest& request, const FreeSpace& free_space);

}  // namespace vxl::animated_image
