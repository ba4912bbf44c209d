#pragma once
// What one run of a conversion tool may take of the machine, and the sentence for a run that
// one of the limits ended. Memory: the same share of the machine for every tool. Processor
// time, counted per process: a document or a picture takes seconds to minutes, so a TeX loop
// or a stuck document import ends within the hour; FFmpeg's time grows with the length of the
// media and its encoders use every core, so its bound only ends a run that would never end.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/resource_limits.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

platform::ResourceLimits tool_run_limits(std::string_view tool);

// The sentence for a failed run that a limit explains: ended by SIGXCPU at its processor-time
// limit, or failed saying it ran out of memory while a memory limit held. Nothing when the
// failure is the tool's own.
std::optional<std::string> limit_failure(std::string_view tool, const platform::ResourceLimits& limits, int signal,
                                         std::string_view errors);

// The most a document handed to Pandoc or LibreOffice may declare (0: no bound). Pandoc holds
// its whole input in memory many times over, and no word processor writes a document past
// 512 MiB; LibreOffice's packages hold pictures and media, and 2 GiB is beyond any real one.
// Media handed to FFmpeg and pictures are bounded by what they hold, not by their size.
std::uint64_t tool_input_limit(std::string_view tool);

// What a file declares and what its data takes: a file whose holes cover almost all of it
// declares bytes it never held (a truncated, sparse file reads as endless zeros).
struct HeldBytes {
  std::uint64_t declared = 0;
  std::uint64_t held = 0;
};
// Whether `held` says the file holds only a small part of what it declares: more than 64 MiB
// declared, less than an eighth of it held.
bool declares_more_than_it_holds(const HeldBytes& bytes);

// Refuses, before a tool starts, an input it would read to the end for nothing: an absolute
// path among `args` (as a plain argument, as FFmpeg's input after "-i") naming a regular file
// larger than the tool's input limit, or one that holds only a small part of what it declares.
// Answers one sentence with the figure and the limit.
[[nodiscard]] Result<void> check_tool_inputs(std::string_view tool, std::span<const std::string> args);

}  // namespace vxl::conversion_jobs
