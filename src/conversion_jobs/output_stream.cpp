/*
 * Turns a tool's standard error into log events for one window. The pipe reader hands each chunk
 * to a line splitter, whose callback passes every line to the progress tracker and then to the
 * run's ToolLog. After each chunk the log is asked for a payload, and at the end of the pipe for a
 * closing one, so lines that arrive together leave as one event.
 */
#include "conversion_jobs/output_stream.hpp"

#include <fmt/format.h>

#include <memory>

#include "platform/line_splitter.hpp"

namespace vxl::conversion_jobs {

namespace {

// One read takes what the pipe holds up to this, so a burst of lines becomes one event.
constexpr std::size_t kReadSize = 16 * 1024;

// Empties the list as it joins, so no line is sent twice.
std::string joined(std::vector<std::string>& lines) {
  std::string out;
  for (auto& line : lines) {
    if (!out.empty()) out.push_back('\n');
    out += line;
  }
  lines.clear();
  return out;
}

void send(ToolOutputStream& stream, std::optional<std::string> payload) {
  if (payload && stream.app) stream.app->emit_to(stream.label, stream.event_name, Json(std::move(*payload)));
}

}  // namespace

std::string_view log_event_name(std::string_view tool) {
  if (tool == "magick") return "magick-log";
  if (tool == "libreoffice") return "libreoffice-log";
  return "ffmpeg-log";
}

void ToolLog::add(std::string line) {
  // Once over, the log stays over: a later short line is held back too, even if it would still fit
  // in kBytes. The notice gives m_lines, which is below 1000 when the byte limit was reached
  // first.
  if (!m_over && (m_lines >= kLines || m_bytes + line.size() > kBytes)) {
    m_over = true;
    m_pending.push_back(fmt::format(
        "(The log shows the first {} lines of this run; from here on only its latest line now and then.)", m_lines));
  }
  if (m_over) {
    // Only a line replaced before it was sent counts as left out: if A, B and C arrive between two
    // sends, C is held and the count grows by 2.
    if (m_held) ++m_left_out;
    m_held = std::move(line);
    return;
  }
  ++m_lines;
  m_bytes += line.size();
  m_pending.push_back(std::move(line));
}

std::optional<std::string> ToolLog::take(Clock::time_point now) {
  // The first held line goes out at once, since no trickle has been sent yet.
  if (m_held && (!m_last_trickle || now - *m_last_trickle >= kTrickle)) {
    m_pending.push_back(std::move(*m_held));
    m_held.reset();
    m_last_trickle = now;
  }
  if (m_pending.empty()) return std::nullopt;
  return joined(m_pending);
}

std::optional<std::string> ToolLog::finish() {
  if (m_held) {
    m_pending.push_back(std::move(*m_held));
    m_held.reset();
  }
  if (m_left_out > 0) m_pending.push_back(fmt::format("({} lines of this run were left out of the log.)", m_left_out));
  m_left_out = 0;
  if (m_pending.empty()) return std::nullopt;
  return joined(m_pending);
}

void handle_tool_output_line(ToolOutputStream& stream, std::string line) {
  // The tracker runs first because the line is moved into the log afterwards; it also sees the
  // lines the log leaves out.
  if (stream.progress_target && stream.track_progress) stream.track_progress(*stream.progress_target, line);
  stream.log.add(std::move(line));
}

platform::PipeReader stream_tool_output_lines(ToolOutputStream stream, platform::UniqueFd pipe) {
  struct Lines {
    ToolOutputStream stream;
    platform::LineSplitter splitter;
  };
  auto lines = std::make_shared<Lines>(Lines{std::move(stream), platform::LineSplitter({})});
  // The callback needs the address of the shared Lines, so the splitter is set in a second step.
  // It captures a raw pointer because a shared one would make Lines own itself and never be freed.
  lines->splitter = platform::LineSplitter(
      [raw = lines.get()](std::string line) { handle_tool_output_line(raw->stream, std::move(line)); });
  platform::PipeReader::Sink sink;
  sink.on_bytes = [lines](std::string_view bytes) {
    lines->splitter.feed(bytes);
    send(lines->stream, lines->stream.log.take());
  };
  sink.on_end = [lines] {
    lines->splitter.finish();
    send(lines->stream, lines->stream.log.finish());
  };
  return platform::PipeReader(std::move(pipe), kReadSize, std::move(sink), platform::PipeReader::Keep::Tail);
}

platform::PipeReader read_stderr_tail(platform::UniqueFd pipe) {
  return platform::PipeReader(std::move(pipe), kReadSize, {}, platform::PipeReader::Keep::Tail);
}

}  // namespace vxl::conversion_jobs
