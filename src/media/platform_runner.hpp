#pragma once
// The ToolRunner of the program, on the process layer's one run path: the child in its own
// process group with stdin and stdout on /dev/null, its standard error handed to the caller's
// sink as it arrives (never accumulated here, so a bounded sink keeps memory bounded), and
// the child's tree ended at the time limit.
#include "media/tool_runner.hpp"
#include "platform/result.hpp"

namespace vxl::media {

[[nodiscard]] Result<ToolRunOutcome, ToolRunFailure> run_tool_with_platform(const ToolRun& run, OutputSink& sink);

}  // namespace vxl::media
