#include "platform/process_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/pipe_reader.hpp"
#include "platform/result.hpp"

namespace vxl::platform {

namespace {

using Clock = std::chrono::steady_clock;
// The cadence of the waits: the pidfd wakes the wait at once on an exit, so this only bounds
// how late a time limit or a capture cap is noticed.
constexpr std::chrono::milliseconds kPoll{20};
constexpr std::size_t kChunk = 16384;

// Stands between a reader thread and the caller's action: a reader given up on (a descendant
// out of reach still holds its pipe) must not call into a caller that has moved on.
class ActionGate {
 public:
  explicit ActionGate(std::function<void(std::string_view)> action) : m_action(std::move(action)) {}
  void pass(std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    if (m_action) m_action(bytes);
  }
  void close() {
    std::lock_guard lock(m_mutex);
    m_action = nullptr;
  }

 private:
  std::mutex m_mutex;
  std::function<void(std::string_view)> m_action;
};

struct Stream {
  std::optional<PipeReader> reader;
  std::shared_ptr<ActionGate> gate;
  // Set by the reader when a stream collected whole passed the capture limit; shared, since a
  // reader given up on outlives the run.
  std::shared_ptr<std::atomic<bool>> over = std::make_shared<std::atomic<bool>>(false);

  ~Stream() {
    if (gate) gate->close();
  }
  bool wait_until(Clock::time_point deadline) { return !reader || reader->wait_until(deadline); }
};

Result<void, RunFailure> start_reader(Stream& stream, UniqueFd pipe, std::function<void(std::string_view)> action,
                                      std::optional<std::size_t> limit) {
  if (!pipe) return {};
  PipeReader::Sink sink;
  try {
    if (action) {
      stream.gate = std::make_shared<ActionGate>(std::move(action));
      sink.on_bytes = [gate = stream.gate](std::string_view bytes) { gate->pass(bytes); };
      stream.reader.emplace(std::move(pipe), kChunk, std::move(sink), PipeReader::Keep::Nothing);
    } else if (limit) {
      sink.on_limit = [over = stream.over] { *over = true; };
      stream.reader.emplace(std::move(pipe), kChunk, *limit, std::move(sink));
    } else {
      stream.reader.emplace(std::move(pipe), kChunk);
    }
  } catch (const std::system_error& error) {
    return std::unexpected(RunFailure{RunFailure::Stage::Start, error.what()});
  }
  return {};
}

bool capture_over(const Output& output, std::size_t limit) {
  if (output.kind != Output::Kind::File) return false;
  struct stat info {};
  return ::fstat(output.fd, &info) == 0 && static_cast<std::size_t>(info.st_size) > limit;
}

}  // namespace

Result<RunResult, RunFailure> run_process(RunOptions options) {
  const auto deadline = options.time_limit ? Clock::now() + *options.time_limit : Clock::time_point::max();
  auto spawned = spawn(options.command);
  if (!spawned) return std::unexpected(RunFailure{RunFailure::Stage::Start, spawned.error()});
  // From here every early return ends and reaps the tree (the child's destructor).
  Child& child = spawned->child;
  Stream out, err;
  VXL_TRY(start_reader(out, std::move(spawned->out), std::move(options.on_stdout), options.capture_limit));
  VXL_TRY(start_reader(err, std::move(spawned->err), std::move(options.on_stderr), options.capture_limit));

  RunResult result;
  auto pipe_over = [&] { return *out.over || *err.over; };
  auto over_cap = [&] {
    return options.capture_limit && (capture_over(options.command.out, *options.capture_limit) ||
                                     capture_over(options.command.err, *options.capture_limit) || pipe_over());
  };

  // 1. The exit, seen without reaping, or the end of the budget.
  std::optional<ExitStatus> status;
  for (;;) {
    auto polled = child.try_wait();
    if (!polled) {
      child.terminate();
      return std::unexpected(RunFailure{RunFailure::Stage::Wait, polled.error()});
    }
    if (*polled) {
      status = **polled;
      break;
    }
    if (over_cap()) {
      result.ending = RunResult::Ending::TooMuchOutput;
      break;
    }
    auto now = Clock::now();
    if (now >= deadline) {
      result.ending = RunResult::Ending::TimedOut;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    (void)child.wait_for(std::clamp(left, std::chrono::milliseconds(1), kPoll));  // the loop looks at the exit
  }

  // 2. The readers to their end. A descendant that keeps a pipe open must not stretch the run
  // past its limit either.
  if (status && !(out.wait_until(deadline) && err.wait_until(deadline))) result.ending = RunResult::Ending::TimedOut;
  // A pipe stops being read at its cap, so what it holds is only the start: an exit seen first
  // does not make it whole.
  if (result.ending == RunResult::Ending::Exited && pipe_over()) result.ending = RunResult::Ending::TooMuchOutput;
  bool readers_done = result.ending == RunResult::Ending::Exited;
  if (!readers_done) {
    (void)child.kill_tree();  // best effort: the drain below is bounded either way
    auto drained = Clock::now() + options.drain_after_kill;
    readers_done = out.wait_until(drained) && err.wait_until(drained);
  }

  // 3. Reap. A child stuck in the kernel is reaped whenever it goes; it counts as killed.
  if (status) {
    child.reap();
  } else {
    status = child.terminate();
    if (!status) status = ExitStatus::signalled(9);
  }
  result.status = *status;
  if (!readers_done) return result;  // the readers are given up on; their actions are closed

  for (auto [stream, bytes] : {std::pair{&out, &result.out}, std::pair{&err, &result.err}}) {
    if (!stream->reader) continue;
    auto joined = stream->reader->join();
    if (joined.failed) return std::unexpected(RunFailure{RunFailure::Stage::Reader, "the output reader was lost"});
    if (joined.error) return std::unexpected(RunFailure{RunFailure::Stage::Read, *joined.error});
    *bytes = std::move(joined.bytes);
  }
  return result;
}

}  // namespace vxl::platform
