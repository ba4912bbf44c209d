#pragma once
// Reading one FFmpeg stream header line, such as
//   Stream #0:0[0x1](und): Video: h264 (High), yuv420p(tv, bt709), 1920x1080 [SAR 1:1 DAR 16:9], 29.97 fps
// into a VideoStreamDetails record. Pure text functions: no state, no errors; what cannot be
// read stays absent, and a line without a readable stream index or codec gives no record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/probe_result.hpp"

namespace vxl::media {

struct ParsedRatio {
  std::string text;  // as written, trimmed of trailing ",", ";" and "]"; never reduced
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};

// The line starts with "Stream #" (not compared: the first eight characters are skipped).
std::optional<VideoStreamDetails> parse_video_stream_line(std::string_view line);

// The "0:1" of "Stream #0:1[0x2](eng): Video: ..."; marker is the byte position of ": Video:"
// (or ": Audio:").
std::optional<std::string> parse_stream_index(std::string_view line, std::size_t marker);
// The codec word at the head of a stream description: ASCII letters, digits, "+-._".
std::optional<std::string> parse_codec_token(std::string_view description);
// The number before " fps" or " tbr" (marker includes its leading space).
std::optional<double> parse_stream_rate(std::string_view description, std::string_view marker);
std::optional<ParsedRatio> parse_ratio(std::string_view description, std::size_t marker, std::size_t marker_length = 4);
std::optional<std::vector<ParsedRatio>> parse_sample_aspect_ratio(std::string_view description,
                                                                  const std::vector<std::size_t>& positions);
std::optional<std::vector<ParsedRatio>> parse_display_aspect_ratio(std::string_view description,
                                                                   const std::vector<std::size_t>& positions);
bool aspect_conflicts_with_size(const std::vector<ParsedRatio>& sample, const std::vector<ParsedRatio>& display,
                                std::uint32_t width, std::uint32_t height);

}  // namespace vxl::media
