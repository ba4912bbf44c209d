#pragma once
// What one run of a conversion tool may take of the machine, and the sentence for a run that
// one of the limits ended. Memory: the same share of the machine for every tool. Processor
// time, counted per process: a document or a picture takes seconds to minutes, so a TeX loop
// or a stuck document import ends within the hour; FFmpeg's time grows with the length of the
// media and its encoders use every core, so its bound only ends a run that would never end.
#include <optional>
#include <string>
#include <string_view>

#include "platform/resource_limits.hpp"

namespace vxl::conversion_jobs {

platform::ResourceLimits tool_run_limits(std::string_view tool);

// The sentence for a failed run that a limit explains: ended by SIGXCPU at its processor-time
// limit, or failed saying it ran out of memory while a memory limit held. Nothing when the
// failure is the tool's own.
std::optional<std::string> limit_failure(std::string_view tool, const platform::ResourceLimits& limits, int signal,
                                         std::string_view errors);

}  // namespace vxl::conversion_jobs
