#pragma once
// How every FFmpeg command line of ours names its input file: MPEG transport streams get their
// demuxer named explicitly (FFmpeg's probing misreads some short ones), every other file is left
// to FFmpeg's own format detection.
#include <string>
#include <string_view>
#include <vector>

namespace vxl::media {

// "-f", "mpegts", "-i", path for a .ts, .mts or .m2ts file (any ASCII letter case), else
// "-i", path. The path is passed on byte for byte; nothing is opened or looked up.
std::vector<std::string> ffmpeg_input_args(std::string_view path);

}  // namespace vxl::media
