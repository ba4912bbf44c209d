/*
 * Starts programs and looks after them until they are reaped. spawn() finds the program, gathers
 * streams, environment, limits and folders into a LaunchPlan, and wraps the pid that launch()
 * answers in a Child. A Child notes the exit without reaping, so the pid, which also names the
 * process group, stays taken until the group has been forgotten. terminate(), which the destructor
 * and move assignment also run, kills the tree, waits for a limited time and otherwise leaves the
 * reaping to a detached thread.
 */
#include "platform/process.hpp"

#include <fmt/format.h>

#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/os_error.hpp"
#include "platform/process_tree.hpp"
#include "platform/program_lookup.hpp"
#include "platform/spawner.hpp"
#include "platform/result.hpp"

extern char** environ;

namespace vxl::platform {

namespace {

// A pidfd becomes readable when its process exits, which lets a wait end early. Without one the
// answer is -1 and wait_for_exit_signal() sleeps instead.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
#else
  (void)pid;
  return -1;
#endif
}

std::vector<std::string> child_environment(const SpawnOptions& options) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view item(*entry);
    auto eq = item.find('=');
    // An entry without "=" is compared by its whole text, since substr then runs to the end.
    std::string_view name = item.substr(0, eq);
    bool replaced = false;
    for (const auto& [key, _] : options.env) {
      if (key == name) replaced = true;
    }
    // Names that the options set are left out here, so the child does not get the inherited value
    // beside the new one.
    if (!replaced) out.emplace_back(item);
  }
  for (const auto& [key, value] : options.env) out.push_back(key + "=" + value);
  return out;
}

std::optional<std::string> env_override(const SpawnOptions& options, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& [key, value] : options.env) {
    // The search goes on after a match, so the last pair for a name wins.
    if (key == name) found = value;
  }
  return found;
}

// Wires one of the child's output streams; answers the read end of a new pipe.
Result<LaunchPlan::Wiring, int> wire_output(const Output& output, UniqueFd& read_end, UniqueFd& write_end) {
  switch (output.kind) {
    case Output::Kind::Inherit: return LaunchPlan::Wiring{};
    case Output::Kind::Null: return LaunchPlan::Wiring{LaunchPlan::Stream::Null, -1};
    case Output::Kind::File: return LaunchPlan::Wiring{LaunchPlan::Stream::Fd, output.fd};
    case Output::Kind::Pipe: {
      int fds[2];
      // Close-on-exec from the moment of creation: a program started meanwhile on another thread
      // would otherwise inherit the write end and hold off the end of the stream.
      if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
      read_end.reset(fds[0]);
      write_end.reset(fds[1]);
      // The plan carries just the number; `write_end` owns the descriptor and has to stay open
      // until launch() is done.
      return LaunchPlan::Wiring{LaunchPlan::Stream::Fd, fds[1]};
    }
  }
  return LaunchPlan::Wiring{};
}

}  // namespace

Result<Spawned> spawn(const SpawnOptions& options) {
  auto program = VXL_TRY(find_program(options.program, child_search_path(env_override(options, "PATH"))));

  Spawned spawned;
  // These close when spawn() returns. If this process kept a write end, a reader of the pipe would
  // not see its end even after the child had gone.
  UniqueFd out_write, err_write;
  LaunchPlan plan;
  plan.program = program;
  auto out = wire_output(options.out, spawned.out, out_write);
  if (!out) return std::unexpected(os_error_text(out.error()));
  auto err = wire_output(options.err, spawned.err, err_write);
  if (!err) return std::unexpected(os_error_text(err.error()));
  plan.out = *out;
  plan.err = *err;
  plan.cwd = options.cwd;
  // The child sees the name the caller gave as argv[0], not the path that was found.
  plan.argv.push_back(options.program);
  for (const auto& arg : options.args) plan.argv.push_back(arg);
  plan.env = child_environment(options);
  plan.limits = options.limits;
  plan.readable = options.readable;
  // A program reads its own folder (a script, the libraries and data installed beside it) and
  // the folder it works in.
  if (!plan.readable.empty()) {
    plan.readable.push_back(std::filesystem::path(program).parent_path().string());
    if (options.cwd && !options.cwd->empty()) plan.readable.push_back(*options.cwd);
  }
  if (options.isolate_network) {
    plan.isolate_network = true;
    // The fields are the id inside, the id outside and a count: user 1000 gives "1000 1000 1",
    // which maps the user to itself alone.
    plan.uid_map = fmt::format("{0} {0} 1", ::getuid());
    plan.gid_map = fmt::format("{0} {0} 1", ::getgid());
  }

  // Forked on the spawner thread, so the child's death signal is tied to the program's life.
  auto pid = launch(plan);
  if (!pid) return std::unexpected(os_error_text(pid.error()));
  spawned.child = Child(pid->pid, UniqueFd(open_pidfd(pid->pid)));
  spawned.child.own_folder(options.owned_folder);
  // A refused network isolation does not fail the start here; the reason is handed back beside the
  // running child.
  if (pid->network_refused != 0) spawned.network_refused = os_error_text(pid->network_refused);
  return spawned;
}

Child adopt_child(pid_t pid) {
  // Pairs with forget_process_group() at the reap. The pid is used as the group number, so the
  // process has to lead its own group.
  remember_process_group(pid);
  return Child(pid, UniqueFd(open_pidfd(pid)));
}

Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_pidfd(std::move(other.m_pidfd)),
      m_reaped(std::exchange(other.m_reaped, false)),
      m_status(std::exchange(other.m_status, std::nullopt)),
      m_folder(std::exchange(other.m_folder, {})) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The process held so far is ended first, which can take as long as terminate() waits.
    terminate();
    m_pid = std::exchange(other.m_pid, -1);
    m_pidfd = std::move(other.m_pidfd);
    m_reaped = std::exchange(other.m_reaped, false);
    m_status = std::exchange(other.m_status, std::nullopt);
    m_folder = std::exchange(other.m_folder, {});
  }
  return *this;
}

Child::~Child() { terminate(); }

Result<std::optional<ExitStatus>> Child::try_wait() {
  // Once seen, the status is answered from here, also after the reap, when the system no longer
  // knows the child.
  if (m_status) return m_status;
  if (m_pid <= 0) return std::unexpected(os_error_text(ECHILD));
  // Zeroed because waitid with WNOHANG succeeds for a child still running too, and si_pid staying
  // 0 tells that case apart.
  siginfo_t info{};
  for (;;) {
    // WNOWAIT leaves the zombie in place; reap() collects it later.
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
    if (errno != EINTR) return std::unexpected(last_os_error_text());
  }
  if (info.si_pid == 0) return std::optional<ExitStatus>();
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.code = info.si_status;
  } else {
    status.signal = info.si_status;
  }
  m_status = status;
  return m_status;
}

Result<std::optional<ExitStatus>> Child::wait_for(std::chrono::milliseconds limit) {
  auto status = try_wait();
  // A limit of zero or less makes this a plain look without waiting.
  if (!status || *status || limit.count() <= 0) return status;
  wait_for_exit_signal(m_pidfd.get(), limit);
  return try_wait();
}

void wait_for_exit_signal(int pidfd, std::chrono::milliseconds limit) {
  if (pidfd < 0) {
    std::this_thread::sleep_for(limit);
    return;
  }
  // The outcome of the poll is not reported, and a signal may cut it short, so callers ask
  // try_wait() afterwards.
  pollfd item{pidfd, POLLIN, 0};
  ::poll(&item, 1, static_cast<int>(limit.count()));
}

void Child::reap() {
  if (m_pid <= 0 || m_reaped) return;
  // Before the reap: until then the zombie holds the number, so no other group can have it.
  forget_process_group(m_pid);
  // The status is dropped here: terminate() has already had it from try_wait().
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_reaped = true;
  m_pidfd.reset();
}

Result<void> Child::kill_tree() {
  if (m_pid <= 0 || m_reaped) return {};
  auto ended = [&]() -> Result<void> {
    if (!m_folder.empty()) {
      // The tree is stopped and killed: nothing of it writes there any more. Links inside are
      // removed as links.
      std::error_code ignored;
      // The exchange empties m_folder, so a second kill_tree() does not remove a folder made later
      // under the same name.
      std::filesystem::remove_all(std::exchange(m_folder, {}), ignored);
    }
    return {};
  };
  if (kill_process_group_tree(m_pid)) return ended();
  auto status = VXL_TRY(try_wait());
  // When the group could not be killed, an exit of the child itself still counts as ended.
  if (status) return ended();
  return std::unexpected(std::string("Could not terminate conversion process tree"));
}

std::optional<ExitStatus> Child::terminate(std::chrono::milliseconds limit) {
  if (m_pid <= 0 || m_reaped) return m_status;
  // A tree that will not end shows below: the child is then handed to the reaper.
  (void)kill_tree();
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto status = try_wait();
    // An error here, such as a child the system does not know, goes to the hand-over below instead
    // of looping.
    if (!status) break;
    if (*status) {
      reap();
      return m_status;
    }
    // The wait goes in steps of at most 20 ms, because without a pidfd it is a plain sleep that an
    // exit does not cut short.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    (void)wait_for(std::min(left, std::chrono::milliseconds(20)));  // the loop looks at the exit itself
  }
  // Still there: reap it whenever it goes, without holding anyone up.
  pid_t pid = m_pid;
  // Set before the thread starts, so later calls on this object return early and do not signal a
  // number the thread may already have freed.
  m_reaped = true;
  m_pidfd.reset();
  std::thread([pid] {
    siginfo_t info{};
    // The same order as in reap(): see the exit, forget the group, and only then free the number.
    // The pid is captured by value because the Child may be gone by then.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    forget_process_group(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

}  // namespace vxl::platform
