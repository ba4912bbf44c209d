#pragma once
// The standard-error reader of a tool run: every trimmed, non-empty line feeds the
// quick-convert tracker when the run has one, and goes to the calling window as the tool's
// log event while the tool runs (only that window: another window's log must not pick up
// lines of a job it does not own). The lines of one read travel as one event, joined by
// "\n", and one run sends a bounded log (ToolLog). The reader keeps the last part of the
// bytes for the failure message (PipeReader::Keep::Tail).
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_jobs/tool_run_hooks.hpp"
#include "platform/pipe_reader.hpp"
#include "platform/unique_fd.hpp"
#include "shell/app.hpp"

namespace vxl::conversion_jobs {

// "magick-log", "libreoffice-log", else "ffmpeg-log" (exact, case-sensitive).
std::string_view log_event_name(std::string_view tool);

// The log of one run. Lines are gathered while one read is split and sent together. The first
// kLines lines (and kBytes) pass; after them only the newest line, at most once per kTrickle,
// so a long encode still shows how far it got while a tool that floods its error output
// (a damaged stream: one complaint per packet, millions of lines) cannot flood the page. The
// newest line held back and the count left out come when the output ends.
class ToolLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kLines = 1000;
  static constexpr std::size_t kBytes = 256 * 1024;
  static constexpr std::chrono::milliseconds kTrickle{1000};

  void add(std::string line);
  // The payload for the lines added since the last one, if any.
  std::optional<std::string> take(Clock::time_point now = Clock::now());
  // The payload that ends the log: the newest line held back and how many were left out.
  std::optional<std::string> finish();

 private:
  std::vector<std::string> m_pending;
  std::size_t m_lines = 0;
  std::size_t m_bytes = 0;
  std::size_t m_left_out = 0;
  bool m_over = false;
  std::optional<std::string> m_held;
  std::optional<Clock::time_point> m_last_trickle;
};

struct ToolOutputStream {
  std::optional<QuickProgressTarget> progress_target;
  std::function<void(QuickProgressTarget&, std::string_view line)> track_progress;  // with a target
  shell::App* app = nullptr;
  std::string label;  // the calling window
  std::string event_name;
  ToolLog log;
};

// Feeds the tracker and adds the line to the run's log.
void handle_tool_output_line(ToolOutputStream& stream, std::string line);

// Starts the reader thread (16 KiB reads); throws std::system_error when it cannot.
platform::PipeReader stream_tool_output_lines(ToolOutputStream stream, platform::UniqueFd pipe);
// The same reader with no action per line, keeping the tail: the standard error of a child
// whose lines go to no log (the conversion helper's, the editors' preview tools').
platform::PipeReader read_stderr_tail(platform::UniqueFd pipe);

}  // namespace vxl::conversion_jobs
