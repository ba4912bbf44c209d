#pragma once
// Reading the whole error-stream text of one FFmpeg run into a MediaProbeResult: the streams of
// every input, the duration the container states, and what the run really decoded (the last
// progress report and the closing size line). Pure text functions that never fail: whatever
// cannot be read stays absent or empty.
#include <optional>
#include <string_view>

#include "media/probe_result.hpp"

namespace vxl::media {

// decode_succeeded is copied into the record; when true, an input VP8/VP9 stream whose paired
// output stream is reported as yuva420p takes that pixel format (FFmpeg's own decoder hides the
// alpha plane on the input side).
MediaProbeResult parse_ffmpeg_decode_log(std::string_view log, bool decode_succeeded);

// The value of the last "key=value" piece of the log (pieces cut at CR and LF, trimmed) whose
// value is neither empty nor "N/A".
std::optional<std::string_view> last_progress_value(std::string_view log, std::string_view key);

// "hh:mm:ss.frac" in seconds; minutes and seconds below 60, nothing negative.
std::optional<double> parse_ffmpeg_timestamp(std::string_view text);

// One audio stream line of an input section ("Stream #0:1(eng): Audio: flac, 96000 Hz, ...").
std::optional<AudioStreamDetails> parse_audio_stream_line(std::string_view line);

// The decoded audio size of one closing size line ("... audio:10336kB ..."), in bytes.
std::optional<std::uint64_t> parse_audio_size_line(std::string_view line);

// The duration a "Duration: 00:01:00.00, start: ..." line states.
std::optional<double> parse_duration_line(std::string_view line);

}  // namespace vxl::media
