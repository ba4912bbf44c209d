#pragma once
// What other modules add to the local tool runner, as hooks the program's wiring plugs in
// (media: its FFmpeg rewrites; quick convert: progress of its runs). A hook left empty does
// what that module does when nothing applies: arguments pass unchanged, no output is patched,
// no run reports progress. The record is managed state (conversion_jobs::install).
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

// Progress of one FFmpeg run of a quick-convert window; owned by that run's stderr reader.
struct QuickProgressTarget {
  std::string input_path;
  std::optional<double> duration_seconds;
};

struct ToolRunHooks {
  // Before an FFmpeg run starts: the arguments it runs with (the transparency-keeping pass).
  std::function<Result<std::vector<std::string>>(const std::string& program, std::vector<std::string> args)>
      rewrite_ffmpeg_args;
  // After an FFmpeg run succeeded: true when it rewrote the output (the 7.1 channel-layout fix
  // of AIFF/CAF outputs).
  std::function<Result<bool>(const std::vector<std::string>& args)> finish_ffmpeg_output;
  // Which reserved quick output an FFmpeg run of a quick window reports on, and its tracker,
  // fed every standard-error line.
  std::function<std::optional<QuickProgressTarget>(shell::App&, const std::vector<std::string>& args)>
      find_quick_progress_target;
  std::function<void(QuickProgressTarget&, std::string_view line)> track_quick_progress;
};

}  // namespace vxl::conversion_jobs
