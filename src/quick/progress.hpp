#pragma once
// Following the FFmpeg runs of a quick job: the run whose input is the source of a reserved
// output learns its duration and recognises its positions. On this platform that is all.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_jobs/tool_run_hooks.hpp"
#include "shell/app.hpp"

namespace vxl::quick {

// "hh:mm:ss.frac", trimmed; exactly three parts, each a whole decimal number.
std::optional<double> parse_ffmpeg_clock(std::string_view text);
std::optional<conversion_jobs::QuickProgressTarget> find_quick_progress_target(shell::App& app,
                                                                               const std::vector<std::string>& args);
// One standard-error line: a "Duration:" line until the duration is known, then "time=".
// Answers the position when the line carries one.
std::optional<double> track_quick_ffmpeg_progress(conversion_jobs::QuickProgressTarget& target, std::string_view line);

}  // namespace vxl::quick
