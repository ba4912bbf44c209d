#pragma once
// The media decode probe: FFmpeg decodes every audio and video stream of a file completely and
// throws the result away; its log becomes a MediaProbeResult. A file that does not decode to the
// end, or whose streams decode to nothing, answers a sentence instead, so a record is only ever
// answered for a file that decoded cleanly (decodeSucceeded is always true).
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "media/probe_result.hpp"
#include "media/tool_runner.hpp"
#include "platform/result.hpp"

namespace vxl::media {

// The FFmpeg arguments of the decode, program not included.
std::vector<std::string> media_decode_probe_args(std::string_view path);

// The last 2000 characters (Unicode scalar values) of text.
std::string_view ffmpeg_log_tail(std::string_view text);

// Judges a finished decode by its exit status and its log. A child that died by a signal is a
// failure like any exit code other than 0.
[[nodiscard]] Result<MediaProbeResult> judge_media_decode(ExitStatus status, std::string_view log);

// Checks the input, rewrites the list for transparency (reading source headers through the same
// runner and program), runs FFmpeg with its error stream in a bounded collector and judges it.
[[nodiscard]] Result<MediaProbeResult> run_media_decode_probe(std::string_view path, std::string_view program,
                                                              const ToolRunner& runner);

}  // namespace vxl::media
