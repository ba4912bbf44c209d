#pragma once
// The standard-error reader of a tool run: every trimmed, non-empty line goes to the calling
// window as the tool's log event while the tool runs (only that window: another window's log
// must not pick up lines of a job it does not own), and feeds the quick-convert tracker when
// the run has one. The bytes themselves are kept whole for the failure message.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "conversion_jobs/tool_run_hooks.hpp"
#include "platform/pipe_reader.hpp"
#include "platform/unique_fd.hpp"
#include "shell/app.hpp"

namespace vxl::conversion_jobs {

// "magick-log", "libreoffice-log", else "ffmpeg-log" (exact, case-sensitive).
std::string_view log_event_name(std::string_view tool);

struct ToolOutputStream {
  std::optional<QuickProgressTarget> progress_target;
  std::function<void(QuickProgressTarget&, std::string_view line)> track_progress;  // with a target
  shell::App* app = nullptr;
  std::string label;  // the calling window
  std::string event_name;
};

void handle_tool_output_line(ToolOutputStream& stream, std::string line);

// Starts the reader thread (1024-byte reads); throws std::system_error when it cannot.
platform::PipeReader stream_tool_output_lines(ToolOutputStream stream, platform::UniqueFd pipe);
// The same reader with no action per line: drains a helper's standard error.
platform::PipeReader drain_helper_stderr(platform::UniqueFd pipe);

}  // namespace vxl::conversion_jobs
