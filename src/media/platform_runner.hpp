#pragma once
// The ToolRunner of the program, on the process layer: the child in its own process group with
// stdin and stdout on /dev/null, its standard error read on the calling thread straight into the
// caller's sink (never accumulated here, so a bounded sink keeps memory bounded), a poll every
// 10 ms, and the child's tree ended at the time limit.
#include "media/tool_runner.hpp"

namespace vxl::media {

std::expected<ToolRunOutcome, ToolRunFailure> run_tool_with_platform(const ToolRun& run, OutputSink& sink);

}  // namespace vxl::media
