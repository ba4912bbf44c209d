#include "media/platform_runner.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/process.hpp"

namespace vxl::media {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int poll_ms = 10;
// After the tree was ended, how long a pipe held by an unreachable descendant may keep the
// reading going before it is given up.
constexpr auto drain_after_kill = std::chrono::seconds(2);

ExitStatus exit_status(const platform::ExitStatus& s) {
  return s.code ? ExitStatus::exited(*s.code) : ExitStatus::signalled(s.signal);
}

}  // namespace

std::expected<ToolRunOutcome, ToolRunFailure> run_tool_with_platform(const ToolRun& run, OutputSink& sink) {
  using Stage = ToolRunFailure::Stage;
  platform::SpawnOptions options;
  options.program = run.program;
  options.args = run.args;
  options.out = platform::Output::null();
  options.err = platform::Output::pipe();
  auto spawned = platform::spawn(options);
  if (!spawned) return std::unexpected(ToolRunFailure{Stage::start, spawned.error()});
  auto& child = spawned->child;  // its destructor ends and reaps the tree on every early return
  const int fd = spawned->err.get();

  const auto deadline = run.time_limit ? Clock::now() + *run.time_limit : Clock::time_point::max();
  std::optional<Clock::time_point> killed_at;
  const auto end_tree = [&] {
    if (!killed_at) (void)child.kill_tree(), killed_at = Clock::now();
  };

  char buffer[4096];
  bool open = true;
  while (open) {
    pollfd item{fd, POLLIN, 0};
    const int ready = ::poll(&item, 1, poll_ms);
    if (ready < 0 && errno != EINTR) return std::unexpected(ToolRunFailure{Stage::read, platform::last_os_error_text()});
    if (ready > 0) {
      const auto n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        sink.append(std::string_view(buffer, static_cast<std::size_t>(n)));
      } else if (n == 0 || errno == EPIPE) {
        open = false;
      } else if (errno != EINTR && errno != EAGAIN) {
        return std::unexpected(ToolRunFailure{Stage::read, platform::last_os_error_text()});
      }
    }
    if (Clock::now() >= deadline) end_tree();
    if (killed_at && Clock::now() - *killed_at > drain_after_kill) break;
  }

  for (;;) {
    auto status = child.wait_for(std::chrono::milliseconds(20));
    if (!status) {
      child.terminate();
      return std::unexpected(ToolRunFailure{Stage::wait, status.error()});
    }
    if (*status) {
      child.reap();
      return ToolRunOutcome{exit_status(**status), killed_at.has_value()};
    }
    if (Clock::now() >= deadline) end_tree();
    if (killed_at && Clock::now() - *killed_at > drain_after_kill) {
      child.terminate();  // a child stuck in the kernel is reaped whenever it goes
      return ToolRunOutcome{ExitStatus::signalled(9), true};
    }
  }
}

}  // namespace vxl::media
