#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/os_error.hpp"
#include "platform/process_tree.hpp"
#include "platform/program_lookup.hpp"

extern char** environ;

namespace vxl::platform {

namespace {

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
    std::string_view name = item.substr(0, eq);
    bool replaced = false;
    for (const auto& [key, _] : options.env) {
      if (key == name) replaced = true;
    }
    if (!replaced) out.emplace_back(item);
  }
  for (const auto& [key, value] : options.env) out.push_back(key + "=" + value);
  return out;
}

std::optional<std::string> env_override(const SpawnOptions& options, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& [key, value] : options.env) {
    if (key == name) found = value;
  }
  return found;
}

std::vector<char*> pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& item : items) out.push_back(item.data());
  out.push_back(nullptr);
  return out;
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&m_actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
  posix_spawn_file_actions_t* get() { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions;
};

class Attributes {
 public:
  Attributes() { posix_spawnattr_init(&m_attr); }
  ~Attributes() { posix_spawnattr_destroy(&m_attr); }
  posix_spawnattr_t* get() { return &m_attr; }

 private:
  posix_spawnattr_t m_attr;
};

// Wires one of the child's output streams; answers the read end of a new pipe.
int wire_output(FileActions& actions, const Output& output, int target, UniqueFd& read_end, UniqueFd& write_end) {
  switch (output.kind) {
    case Output::Kind::Inherit: return 0;
    case Output::Kind::Null: return posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0);
    case Output::Kind::File: return posix_spawn_file_actions_adddup2(actions.get(), output.fd, target);
    case Output::Kind::Pipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
      read_end.reset(fds[0]);
      write_end.reset(fds[1]);
      return posix_spawn_file_actions_adddup2(actions.get(), fds[1], target);
    }
  }
  return 0;
}

}  // namespace

std::expected<Spawned, std::string> spawn(const SpawnOptions& options) {
  auto program = find_program(options.program, child_search_path(env_override(options, "PATH")));
  if (!program) return std::unexpected(program.error());

  FileActions actions;
  Attributes attributes;
  Spawned spawned;
  UniqueFd out_write, err_write;
  int rc = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = wire_output(actions, options.out, 1, spawned.out, out_write);
  if (rc == 0) rc = wire_output(actions, options.err, 2, spawned.err, err_write);
  if (rc == 0 && options.cwd) rc = posix_spawn_file_actions_addchdir_np(actions.get(), options.cwd->c_str());
  // Descriptors other threads opened without close-on-exec must not leak into the child.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (rc != 0) return std::unexpected(os_error_text(rc));

  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(attributes.get(), 0);
  posix_spawnattr_setsigmask(attributes.get(), &empty);
  // Ignored signals (SIGPIPE) survive exec; a tool expects the defaults.
  posix_spawnattr_setsigdefault(attributes.get(), &all);

  std::vector<std::string> argv_items;
  argv_items.push_back(options.program);
  for (const auto& arg : options.args) argv_items.push_back(arg);
  auto env_items = child_environment(options);
  auto argv = pointers(argv_items);
  auto envp = pointers(env_items);

  pid_t pid = -1;
  rc = posix_spawn(&pid, program->c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (rc != 0) return std::unexpected(os_error_text(rc));
  spawned.child = Child(pid, UniqueFd(open_pidfd(pid)));
  return spawned;
}

Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_pidfd(std::move(other.m_pidfd)),
      m_reaped(std::exchange(other.m_reaped, false)),
      m_status(std::exchange(other.m_status, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    terminate();
    m_pid = std::exchange(other.m_pid, -1);
    m_pidfd = std::move(other.m_pidfd);
    m_reaped = std::exchange(other.m_reaped, false);
    m_status = std::exchange(other.m_status, std::nullopt);
  }
  return *this;
}

Child::~Child() { terminate(); }

std::expected<std::optional<ExitStatus>, std::string> Child::try_wait() {
  if (m_status) return m_status;
  if (m_pid <= 0) return std::unexpected(os_error_text(ECHILD));
  siginfo_t info{};
  for (;;) {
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

std::expected<std::optional<ExitStatus>, std::string> Child::wait_for(std::chrono::milliseconds limit) {
  auto status = try_wait();
  if (!status || *status || limit.count() <= 0) return status;
  wait_for_exit_signal(m_pidfd.get(), limit);
  return try_wait();
}

void wait_for_exit_signal(int pidfd, std::chrono::milliseconds limit) {
  if (pidfd < 0) {
    std::this_thread::sleep_for(limit);
    return;
  }
  pollfd item{pidfd, POLLIN, 0};
  ::poll(&item, 1, static_cast<int>(limit.count()));
}

void Child::reap() {
  if (m_pid <= 0 || m_reaped) return;
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_reaped = true;
  m_pidfd.reset();
}

std::expected<void, std::string> Child::kill_tree() {
  if (m_pid <= 0 || m_reaped) return {};
  if (kill_process_group_tree(m_pid)) return {};
  auto status = try_wait();
  if (!status) return std::unexpected(status.error());
  if (*status) return {};
  return std::unexpected(std::string("Could not terminate conversion process tree"));
}

std::optional<ExitStatus> Child::terminate(std::chrono::milliseconds limit) {
  if (m_pid <= 0 || m_reaped) return m_status;
  (void)kill_tree();
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto status = try_wait();
    if (!status) break;
    if (*status) {
      reap();
      return m_status;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    (void)wait_for(std::min(left, std::chrono::milliseconds(20)));
  }
  // Still there: reap it whenever it goes, without holding anyone up.
  pid_t pid = m_pid;
  m_reaped = true;
  m_pidfd.reset();
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

}  // namespace vxl::platform
