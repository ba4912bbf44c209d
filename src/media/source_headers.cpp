/*
 * Asks FFmpeg to describe one input and turns the outcome into either the header text or one error
 * sentence. The runner feeds FFmpeg's standard error to a local collector, and the collected text
 * is judged only once the run has ended without a failure or a timeout.
 */
#include "media/source_headers.hpp"
#include "platform/result.hpp"

namespace vxl::media {

std::vector<std::string> source_header_args(std::string_view input) {
  return {"-nostdin", "-hide_banner", "-i", std::string(input)};
}

Result<std::string> judge_source_headers(const HeaderCollector& collected) {
  // Checked before the search, so an overlong log is refused even when it holds the input line.
  if (collected.overflowed())
    return std::unexpected(std::string("FFmpeg source headers exceeded the inspection limit"));
  auto text = collected.text();
  if (text.find("Input #0,") == std::string::npos) return std::unexpected("Could not inspect media input: " + text);
  return text;
}

Result<std::string> read_ffmpeg_source_headers(const ToolRunner& runner, std::string_view program,
                                               std::string_view input, std::chrono::milliseconds time_limit) {
  HeaderCollector collected(source_header_limit);
  const auto outcome = runner(ToolRun{std::string(program), source_header_args(input), time_limit}, collected);
  if (!outcome) {
    switch (outcome.error().stage) {
      case ToolRunFailure::Stage::start:
      case ToolRunFailure::Stage::read: return std::unexpected(outcome.error().message);
      case ToolRunFailure::Stage::reader: return std::unexpected(std::string("FFmpeg header reader stopped"));
      case ToolRunFailure::Stage::wait: break;
    }
    return std::unexpected(std::string("Reading media transparency headers timed out"));
  }
  // Text that arrived before the limit is dropped, even if it already holds the input line.
  if (outcome->timed_out) return std::unexpected(std::string("Reading media transparency headers timed out"));
  return judge_source_headers(collected);
}

}  // namespace vxl::media
