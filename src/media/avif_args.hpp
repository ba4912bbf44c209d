#pragma once
// Rewrites an FFmpeg argument list so that transparency survives when AVIF takes part: an AVIF
// source with a gray alpha stream is merged into one stream with alpha ahead of the user's video
// filters; an AVIF output from a source with alpha gets its colour and an extracted alpha plane
// mapped as two video streams. Pure over the list and the source's header text.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/result.hpp"

namespace vxl::media {

// Every filter label of ours begins with this; a list holding it anywhere is already rewritten.
inline constexpr std::string_view avif_label_prefix = "vxl_avif_";

// The pixel format of one header line that describes a video stream with a frame size.
std::optional<std::string> video_stream_pixel_format(std::string_view line);
// The pixel formats of the header text's video streams before its first "Output #".
std::vector<std::string> header_video_pixel_formats(std::string_view header_text);

// An equal copy when no rewrite applies; one of three sentences when the list's own graph or
// mapping would lose the alpha plane.
[[nodiscard]] Result<std::vector<std::string>> rewrite_avif_alpha_args(const std::vector<std::string>& args,
                                                                       std::string_view header_text);

}  // namespace vxl::media
