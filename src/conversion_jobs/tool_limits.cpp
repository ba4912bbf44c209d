#include "conversion_jobs/tool_limits.hpp"

#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace vxl::conversion_jobs {

namespace {

constexpr std::uint64_t kMinute = 60;
constexpr std::uint64_t kHour = 60 * kMinute;

std::uint64_t cpu_seconds_for(std::string_view tool) {
  if (tool == "ffmpeg") return 48 * kHour;
  if (tool == "pandoc") return 15 * kMinute;  // and each TeX run it starts
  if (tool == "libreoffice") return 30 * kMinute;
  return kHour;  // ImageMagick and any other tool
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// What tools print when an allocation fails: FFmpeg's errno text, ImageMagick's exception,
// GHC's runtime, the C++ runtime and GLib.
bool says_out_of_memory(std::string_view errors) {
  static constexpr std::array<std::string_view, 5> kWords = {
      "cannot allocate memory", "out of memory", "memory allocation failed", "bad_alloc", "failed to allocate"};
  auto text = lower(errors);
  return std::any_of(kWords.begin(), kWords.end(),
                     [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

std::string duration_text(std::uint64_t seconds) {
  if (seconds >= 2 * kHour) return fmt::format("{} hours", seconds / kHour);
  return fmt::format("{} minutes", seconds / kMinute);
}

}  // namespace

platform::ResourceLimits tool_run_limits(std::string_view tool) {
  return {.data_bytes = platform::tool_memory_limit(), .cpu_seconds = cpu_seconds_for(tool)};
}

std::optional<std::string> limit_failure(std::string_view tool, const platform::ResourceLimits& limits, int signal,
                                         std::string_view errors) {
  if (limits.cpu_seconds > 0 && signal == SIGXCPU)
    return fmt::format("{} was stopped after {} of processor time, the most one conversion tool may take", tool,
                       duration_text(limits.cpu_seconds));
  if (limits.data_bytes > 0 && says_out_of_memory(errors))
    return fmt::format("{} ran out of memory: one conversion tool may use at most {:.1f} GiB on this computer", tool,
                       static_cast<double>(limits.data_bytes) / static_cast<double>(std::uint64_t{1} << 30));
  return std::nullopt;
}

}  // namespace vxl::conversion_jobs
