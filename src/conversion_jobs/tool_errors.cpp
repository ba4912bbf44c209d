#include "conversion_jobs/tool_errors.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "platform/utf8.hpp"

namespace vxl::conversion_jobs {

namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// FFmpeg's statistics line ("frame=  10 fps=... time=00:00:01.00 ..." or "size=... time=..."),
// rewritten in place while it runs: it tells how far the tool got, never why it stopped.
bool is_progress_line(std::string_view line) {
  return (line.starts_with("frame=") || line.starts_with("size=")) && line.find("time=") != std::string_view::npos;
}

// Lines that differ only in their numbers (a packet count, a stream offset) are one
// complaint repeated.
std::string repeat_key(std::string_view line) {
  std::string key;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!is_digit(line[i])) {
      key.push_back(line[i]);
      continue;
    }
    key.push_back('#');
    while (i + 1 < line.size() && is_digit(line[i + 1])) ++i;
  }
  return key;
}

// At most `limit` bytes, cut at a character boundary, with an ellipsis when cut.
std::string shortened(std::string line, std::size_t limit) {
  if (line.size() <= limit) return line;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  line.resize(end);
  line += "\u2026";
  return line;
}

}  // namespace

std::string without_addresses(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  constexpr std::string_view kMark = " @ 0x";
  std::size_t at = 0;
  while (at < line.size()) {
    auto found = line.find(kMark, at);
    if (found == std::string_view::npos) break;
    auto end = found + kMark.size();
    while (end < line.size() && is_hex(line[end])) ++end;
    out.append(line.substr(at, found - at));
    // " @ 0x" followed by no hex digit is not an address: kept as written.
    if (end == found + kMark.size()) out.append(kMark);
    at = end;
  }
  out.append(line.substr(at));
  return out;
}

std::string summarize_tool_errors(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
    auto line = platform::trim_white_space(text.substr(start, i - start));
    if (!line.empty() && !is_progress_line(line)) lines.push_back(line);
    start = i + 1;
  }

  std::vector<std::string> kept;  // newest first
  std::set<std::string> seen;
  std::size_t bytes = 0;
  for (auto it = lines.rbegin(); it != lines.rend() && kept.size() < kSummaryLines; ++it) {
    auto line = shortened(without_addresses(*it), kSummaryLineBytes);
    if (!seen.insert(repeat_key(line)).second) continue;
    if (!kept.empty() && bytes + line.size() + 1 > kSummaryBytes) break;
    bytes += line.size() + 1;
    kept.push_back(std::move(line));
  }

  std::string out;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (!out.empty()) out.push_back('\n');
    out += *it;
  }
  return out;
}

}  // namespace vxl::conversion_jobs
