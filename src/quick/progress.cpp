/*
 * Recognises the FFmpeg runs that belong to a reserved output and reads their standard-error
 * lines. A run is matched by its input path, which yields a target without a duration. Lines are
 * then fed to the tracker one by one: it first waits for the duration, stores it in the target,
 * and from then on answers positions in seconds.
 */
#include "quick/progress.hpp"

#include <charconv>
#include <cmath>

#include "platform/utf8.hpp"
#include "quick/reservation.hpp"
#include "shell/log.hpp"

namespace vxl::quick {

namespace {

// from_chars takes no leading plus, so one is removed first. The check on the end refuses trailing
// text: "12.5" gives 12.5, "12x" gives nothing.
std::optional<double> whole_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  if (part.front() == '+') part.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> parse_ffmpeg_clock(std::string_view text) {
  text = platform::trim_white_space(text);
  std::vector<std::string_view> parts;
  while (true) {
    auto colon = text.find(':');
    // The last part is stored before the loop ends, and empty parts are kept, so "1::2" has three
    // parts and fails in whole_number.
    parts.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  if (parts.size() != 3) return std::nullopt;
  auto hours = whole_number(parts[0]);
  auto minutes = whole_number(parts[1]);
  auto seconds = whole_number(parts[2]);
  if (!hours || !minutes || !seconds || !std::isfinite(*seconds)) return std::nullopt;
  // "01:02:03.5" gives 3600 + 120 + 3.5 = 3723.5 seconds.
  return *hours * 3600 + *minutes * 60 + *seconds;
}

std::optional<conversion_jobs::QuickProgressTarget> find_quick_progress_target(shell::App& app,
                                                                               const std::vector<std::string>& args) {
  // Only the first "-i" counts, so a run with several inputs is matched by its first.
  auto flag = std::find(args.begin(), args.end(), "-i");
  if (flag == args.end() || flag + 1 == args.end()) return std::nullopt;
  const std::string& input = *(flag + 1);
  if (!reserved_source_exists(app, input)) return std::nullopt;
  shell::logger("app_lib::quick")->info("Showing FFmpeg's progress for {}", input);
  return conversion_jobs::QuickProgressTarget{input, std::nullopt};
}

std::optional<double> track_quick_ffmpeg_progress(conversion_jobs::QuickProgressTarget& target, std::string_view line) {
  if (!target.duration_seconds) {
    auto rest = platform::trim_white_space_start(line);
    constexpr std::string_view kDuration = "Duration:";
    if (!rest.starts_with(kDuration)) return std::nullopt;
    rest.remove_prefix(kDuration.size());
    // Cuts at the comma: "Duration: 00:01:30.00, start: 0" gives 90. An unreadable or zero
    // duration leaves the target unset, so a later line can still supply it.
    auto value = parse_ffmpeg_clock(rest.substr(0, rest.find(',')));
    if (value && *value > 0) target.duration_seconds = *value;
    return std::nullopt;
  }
  std::size_t start = 0;
  while (start < line.size()) {
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t' || line[start] == '\r')) ++start;
    auto end = line.find_first_of(" \t\r", start);
    auto piece = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The first such piece decides, even when its clock cannot be read: "time=N/A" answers
    // nothing.
    if (piece.starts_with("time=")) return parse_ffmpeg_clock(piece.substr(5));
    if (end == std::string_view::npos) break;
    start = end;
  }
  return std::nullopt;
}

}  // namespace vxl::quick
