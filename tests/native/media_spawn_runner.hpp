/*
 * Starts a tool, passes its stderr to the caller's sink until the pipe closes, then reaps it and
 * reports how it ended. A failed pipe or spawn is returned as a start failure, while a tool that
 * exits with an error or is killed at the limit still gives an outcome. The ffmpeg check goes
 * through the same function.
 */
#pragma once
// A small real runner for the media suites, on posix_spawn: the program in its own process
// group, stdin and stdout on /dev/null, stderr on a pipe drained here, an optional time limit
// that kills the group. Test-only: the program's own runner comes from the process layer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "media/tool_runner.hpp"

extern char** environ;

namespace vxl::media::test {

inline std::expected<ToolRunOutcome, ToolRunFailure> spawn_run(const ToolRun& run, OutputSink& sink) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(ToolRunFailure{ToolRunFailure::Stage::start, std::strerror(errno)});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The duplicate on descriptor 2 loses close-on-exec, so it survives into the tool while both
  // original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child lead a new group numbered by its own pid, which kill(-pid) below
  // relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> argv{const_cast<char*>(run.program.c_str())};
  for (const auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The error number is the return value, so errno is not consulted for it.
  const int rc = posix_spawnp(&pid, run.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::unexpected(ToolRunFailure{ToolRunFailure::Stage::start, std::strerror(rc)});
  }
  const auto deadline = run.time_limit ? std::chrono::steady_clock::now() + *run.time_limit
                                       : std::chrono::steady_clock::time_point::max();
  bool timed_out = false;
  char buffer[4096];
  // Ends at end of file, which comes only when every copy of the write end is closed, the parent's
  // included.
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    // The 10 ms wait lets the deadline be checked even while the tool is silent.
    const int ready = ::poll(&p, 1, 10);
    if (ready > 0) {
      const auto n = ::read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sink.append(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    // The flag limits this to one kill; draining then continues until the pipe closes.
    if (!timed_out && std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      timed_out = true;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const auto exit = WIFSIGNALED(status) ? ExitStatus::signalled(WTERMSIG(status))
                                        : ExitStatus::exited(WEXITSTATUS(status));
  return ToolRunOutcome{exit, timed_out};
}

inline bool have_ffmpeg() {
  struct Collector : OutputSink {
    void append(std::string_view) override {}
  } ignore;
  const auto r = spawn_run({"ffmpeg", {"-hide_banner", "-version"}, std::nullopt}, ignore);
  return r && r->status.success();
}

}  // namespace vxl::media::test
