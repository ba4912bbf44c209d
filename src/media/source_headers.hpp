#pragma once
// FFmpeg's description of one input file ("source headers"): what it writes to standard error
// for "ffmpeg -nostdin -hide_banner -i <input>" with no output. The transparency rewrites read
// it to learn which streams carry alpha. FFmpeg exits with an error status here because no
// output was given; that status is expected and never looked at.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "media/log_collector.hpp"
#include "media/tool_runner.hpp"
#include "platform/result.hpp"

namespace vxl::media {

inline constexpr std::size_t source_header_limit = 1024 * 1024;
inline constexpr std::chrono::milliseconds source_header_time_limit{20000};

// The arguments of the header read, program not included.
std::vector<std::string> source_header_args(std::string_view input);

// Judges a finished header read: the collected text when it holds "Input #0,", else
// "Could not inspect media input: " and the whole text; the overflow sentence when FFmpeg wrote
// more than the limit.
[[nodiscard]] Result<std::string> judge_source_headers(const HeaderCollector& collected);

// Runs the header read through runner with the 20-second limit and judges it. Errors are fixed
// sentences, or the system's text when FFmpeg cannot be started or its pipe cannot be read.
[[nodiscard]] Result<std::string> read_ffmpeg_source_headers(
    const ToolRunner& runner, std::string_view program, std::string_view input,
    std::chrono::milliseconds time_limit = source_header_time_limit);

}  // namespace vxl::media
