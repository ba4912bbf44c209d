#pragma once
// How every FFmpeg command line of ours names its input file: every decoder of the input is
// bounded to the one pixel budget (FFmpeg refuses a larger frame before it allocates it), MPEG
// transport streams get their demuxer named explicitly (FFmpeg's probing misreads some short
// ones), every other file is left to FFmpeg's own format detection.
#include <expected>
#include <string>
#include <string_view>
#include <vector>
#include "platform/result.hpp"

namespace vxl::media {

// "-max_pixels", "100000000", then "-f", "mpegts", "-i", path for a .ts, .mts or .m2ts file (any
// ASCII letter case), else "-i", path. The path is passed on byte for byte; nothing is opened or
// looked up.
std::vector<std::string> ffmpeg_input_args(std::string_view path);

// An argument list built elsewhere (the page's) with the same bound: the pixel limit in front of
// every "-i" that has none, and the budget's sentence, before anything runs, for an input file
// whose header declares more pixels than the budget.
[[nodiscard]] Result<std::vector<std::string>> bound_ffmpeg_inputs(std::vector<std::string> args);

}  // namespace vxl::media
