#pragma once
// The exact command lines of the preview runs and the readers of what they print. The lists
// are fixed: their options, order and values decide how fast and how large a preview is, and
// ImageMagick's resource limits are what make an oversized image fail with the wording that
// selects the too-large sentence. Pure functions, callable from any thread.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "platform/result.hpp"

namespace vxl::compression_editor {

inline constexpr std::string_view kImageDimensionsUnreadable = "Couldn\u2019t read the image dimensions";

// One frame at `position` seconds, at most 1600 pixels a side. A position above zero seeks
// before the input is opened, except for AVI files, which decode up to it.
std::vector<std::string> poster_frame_args(std::string_view input, double position, std::string_view output);
// A GIF as a small H.264 movie the web view can play.
std::vector<std::string> gif_preview_args(std::string_view input, std::string_view output);
// Prints the first frame's "<width> <height>" and writes it, shrunk to 1600x1600 when larger.
std::vector<std::string> magick_preview_args(std::string_view input, std::string_view output);

// Exactly two non-zero unsigned 32-bit numbers separated by white space.
[[nodiscard]] Result<std::pair<std::uint32_t, std::uint32_t>> parse_image_dimensions(std::string_view out);
// The names after "Supported pixel formats:" in an encoder's help text; empty without that line.
std::vector<std::string> parse_pixel_formats(std::string_view help);

// The last dot's text of the file name, compared to "avi" ignoring ASCII case.
bool is_avi_path(std::string_view path);
// The same for "gif".
bool is_gif_path(std::string_view path);

}  // namespace vxl::compression_editor
