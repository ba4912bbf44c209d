#include "media/platform_runner.hpp"

#include "platform/process_run.hpp"
#include "platform/resource_limits.hpp"
#include "platform/source_files.hpp"
#include "platform/result.hpp"

namespace vxl::media {
namespace {

// After the tree was ended, how long a pipe held by an unreachable descendant may keep the
// reading going before it is given up.
constexpr auto drain_after_kill = std::chrono::seconds(2);

}  // namespace

Result<ToolRunOutcome, ToolRunFailure> run_tool_with_platform(const ToolRun& run, OutputSink& sink) {
  using Stage = ToolRunFailure::Stage;
  // A probe of a FIFO or a device would wait in open() until its time limit.
  if (auto regular = platform::refuse_special_files(run.args); !regular)
    return std::unexpected(ToolRunFailure{Stage::start, regular.error()});
  platform::RunOptions options{
      .command = {.program = run.program,
                  .args = run.args,
                  .out = platform::Output::null(),
                  .err = platform::Output::pipe(),
                  // A media tool reads the files it is given and nothing from any network.
                  .isolate_network = true,
                  .limits = {.data_bytes = platform::tool_memory_limit()}},
      .on_stderr = [&sink](std::string_view bytes) { sink.append(bytes); },
      .time_limit = run.time_limit,
      .drain_after_kill = drain_after_kill,
  };
  auto ran = platform::run_process(std::move(options));
  if (!ran) {
    static constexpr Stage stages[] = {Stage::start, Stage::wait, Stage::read, Stage::reader};
    return std::unexpected(ToolRunFailure{stages[static_cast<int>(ran.error().stage)], ran.error().text});
  }
  return ToolRunOutcome{ran->status, ran->ending != platform::RunResult::Ending::Exited};
}

}  // namespace vxl::media
