#include "conversion_jobs/output_stream.hpp"

#include <memory>

#include "platform/line_splitter.hpp"

namespace vxl::conversion_jobs {

namespace {
constexpr std::size_t kReadSize = 1024;
}

std::string_view log_event_name(std::string_view tool) {
  if (tool == "magick") return "magick-log";
  if (tool == "libreoffice") return "libreoffice-log";
  return "ffmpeg-log";
}

void handle_tool_output_line(ToolOutputStream& stream, std::string line) {
  if (stream.progress_target && stream.track_progress) stream.track_progress(*stream.progress_target, line);
  if (stream.app) stream.app->emit_to(stream.label, stream.event_name, Json(std::move(line)));
}

platform::PipeReader stream_tool_output_lines(ToolOutputStream stream, platform::UniqueFd pipe) {
  struct Lines {
    ToolOutputStream stream;
    platform::LineSplitter splitter;
  };
  auto lines = std::make_shared<Lines>(Lines{std::move(stream), platform::LineSplitter({})});
  lines->splitter = platform::LineSplitter(
      [raw = lines.get()](std::string line) { handle_tool_output_line(raw->stream, std::move(line)); });
  platform::PipeReader::Sink sink;
  sink.on_bytes = [lines](std::string_view bytes) { lines->splitter.feed(bytes); };
  sink.on_end = [lines] { lines->splitter.finish(); };
  return platform::PipeReader(std::move(pipe), kReadSize, std::move(sink));
}

platform::PipeReader drain_helper_stderr(platform::UniqueFd pipe) {
  return platform::PipeReader(std::move(pipe), kReadSize);
}

}  // namespace vxl::conversion_jobs
