#include "platform/spawner.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace vxl::platform {

namespace {

// Between fork and exec the child of a threaded program may only make system calls: no
// allocation, no locks, no C++ library. Everything below this line up to the next comment
// keeps to that.

// "<sign><number>" into `out`; answers the length.
std::size_t format_message(char sign, pid_t value, char (&out)[24]) {
  char digits[16];
  std::size_t n = 0;
  auto v = static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < sizeof digits);
  std::size_t length = 0;
  out[length++] = sign;
  while (n > 0) out[length++] = digits[--n];
  return length;
}

void mark_all_close_on_exec(int from) {
  if (::syscall(SYS_close_range, static_cast<unsigned>(from), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: one by one, as far as descriptors commonly go.
  for (int fd = from; fd < 65536; ++fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

void report(int report_fd, int value) {
  while (::write(report_fd, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void fail_child(int report_fd, int error) {
  report(report_fd, error);
  ::_exit(127);
}

// A note on the report pipe that is not a failure: the network stays reachable. The errno
// that refused follows it.
constexpr int kNetworkRefused = -1;

bool write_whole(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
  return n == static_cast<ssize_t>(text.size());
}

// Answers 0, or the errno of the refusal. A user namespace that cannot take the id maps
// leaves the child with ids it cannot use, so that failure ends the child instead.
int isolate_network(const LaunchPlan& plan, int report_fd) {
  if (::unshare(CLONE_NEWNET) == 0) return 0;
  int refused = errno;
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return refused;
  if (!write_whole("/proc/self/uid_map", plan.uid_map) || !write_whole("/proc/self/setgroups", "deny") ||
      !write_whole("/proc/self/gid_map", plan.gid_map))
    fail_child(report_fd, errno);
  return 0;
}

// `fd` onto `target`, keeping it open across exec.
bool wire(int fd, int target) {
  if (fd == target) {
    int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
  }
  return ::dup2(fd, target) >= 0;
}

bool wire_stream(const LaunchPlan::Wiring& wiring, int target) {
  switch (wiring.kind) {
    case LaunchPlan::Stream::Inherit: return true;
    case LaunchPlan::Stream::Fd: return wire(wiring.fd, target);
    case LaunchPlan::Stream::Null: {
      int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null < 0) return false;
      bool done = wire(null, target);
      if (null != target) ::close(null);
      return done;
    }
  }
  return false;
}

[[noreturn]] void run_child(const LaunchPlan& plan, char* const* argv, char* const* envp, pid_t parent, int report_fd,
                            int guardian_fd) {
  ::setpgid(0, 0);
  // Dies with the spawner thread, which lives as long as the program. The parent may have
  // died before the request was made: then the signal would never come.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  if (guardian_fd >= 0) {
    char message[24];
    auto length = format_message('+', ::getpid(), message);
    ::send(guardian_fd, message, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  // Ignored signals (SIGPIPE) would survive exec; a tool expects the defaults.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &defaults, nullptr);

  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0) fail_child(report_fd, errno);
  if (!wire(in, 0)) fail_child(report_fd, errno);
  if (!wire_stream(plan.out, 1) || !wire_stream(plan.err, 2)) fail_child(report_fd, errno);
  if (plan.cwd && ::chdir(plan.cwd->c_str()) != 0) fail_child(report_fd, errno);
  if (plan.isolate_network) {
    if (int refused = isolate_network(plan, report_fd); refused != 0) {
      report(report_fd, kNetworkRefused);
      report(report_fd, refused);
    }
    // Entering a user namespace may clear the death signal along with the old credentials.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
  }
  // Descriptors other threads opened without close-on-exec must not leak into the child; the
  // report pipe itself closes at the exec and so tells the parent it succeeded.
  mark_all_close_on_exec(3);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program.c_str(), argv, envp);
  fail_child(report_fd, errno);
}

[[noreturn]] void run_guardian(int socket_fd) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_NAME, "vxl-guardian");
  // Only the socket stays open: a copy of another descriptor (the instance lock above all)
  // must not outlive the program here.
  if (socket_fd != 3) {
    ::dup2(socket_fd, 3);
    socket_fd = 3;
  }
  ::syscall(SYS_close_range, 0U, 2U, 0U);
  ::syscall(SYS_close_range, 4U, ~0U, 0U);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
    ::sigaction(sig, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  constexpr int kMaxGroups = 4096;
  static pid_t groups[kMaxGroups];
  int count = 0;
  for (;;) {
    char message[32];
    ssize_t n = ::recv(socket_fd, message, sizeof message - 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the program has ended
    pid_t value = 0;
    for (ssize_t i = 1; i < n && message[i] >= '0' && message[i] <= '9'; ++i) value = value * 10 + (message[i] - '0');
    if (value <= 1) continue;
    if (message[0] == '+' && count < kMaxGroups) {
      groups[count++] = value;
    } else if (message[0] == '-') {
      for (int i = 0; i < count; ++i)
        if (groups[i] == value) {
          groups[i] = groups[--count];
          break;
        }
    }
  }
  for (int i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
  ::_exit(0);
}

// From here on ordinary code again.

std::vector<char*> pointers(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}

class Spawner {
 public:
  static Spawner& instance() {
    // Never destroyed, and its thread never ends: its end would kill every child. A process
    // forked from this one (a test's stand-in program) has no spawner thread and makes its own.
    static std::mutex mutex;
    static Spawner* spawner = nullptr;
    std::lock_guard lock(mutex);
    if (!spawner || spawner->m_owner != ::getpid()) spawner = new Spawner;
    return *spawner;
  }

  // Runs `job` on the spawner thread and waits for it.
  void run(const std::function<void()>& job) {
    bool done = false;
    std::unique_lock lock(m_mutex);
    m_jobs.push_back({&job, &done});
    m_wake.notify_all();
    m_finished.wait(lock, [&] { return done; });
  }

  int guardian_fd() const { return m_guardian_fd.load(); }
  pid_t guardian_pid() const { return m_guardian_pid.load(); }

 private:
  struct Job {
    const std::function<void()>* job;
    bool* done;
  };

  Spawner() {
    std::thread([this] { loop(); }).detach();
  }

  void start_guardian() {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) return;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(sockets[0]);
      run_guardian(sockets[1]);
    }
    ::close(sockets[1]);
    if (pid < 0) {
      ::close(sockets[0]);
      return;
    }
    m_guardian_fd = sockets[0];
    m_guardian_pid = pid;
  }

  void loop() {
    pthread_setname_np(pthread_self(), "vxl-spawner");
    // No signal handler ever runs on this thread, so none can run in a child between its
    // fork and its reset of the dispositions.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    start_guardian();
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return !m_jobs.empty(); });
      Job next = m_jobs.front();
      m_jobs.pop_front();
      lock.unlock();
      (*next.job)();
      lock.lock();
      *next.done = true;
      m_finished.notify_all();
    }
  }

  const pid_t m_owner = ::getpid();
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_finished;
  std::deque<Job> m_jobs;
  // Set once by the spawner thread before its first job; read by reapers on any thread.
  std::atomic<int> m_guardian_fd{-1};
  std::atomic<pid_t> m_guardian_pid{-1};
};

}  // namespace

std::expected<Launched, int> launch(const LaunchPlan& plan) {
  auto argv = pointers(plan.argv);
  auto envp = pointers(plan.env);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno);
  UniqueFd report_read(report[0]);
  UniqueFd report_write(report[1]);

  auto& spawner = Spawner::instance();
  pid_t pid = -1;
  int fork_error = 0;
  spawner.run([&] {
    pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0) run_child(plan, argv.data(), envp.data(), parent, report_write.get(), spawner.guardian_fd());
    if (pid < 0) fork_error = errno;
  });
  report_write.reset();
  if (pid < 0) return std::unexpected(fork_error);

  // The pipe closes at the exec; an errno arrives when the set-up or the exec failed.
  Launched launched{.pid = pid};
  auto next = [&](int& value) {
    ssize_t got;
    while ((got = ::read(report_read.get(), &value, sizeof value)) < 0 && errno == EINTR) {
    }
    return got == static_cast<ssize_t>(sizeof value);
  };
  int error = 0;
  bool failed = next(error);
  if (failed && error == kNetworkRefused) {
    if (!next(launched.network_refused)) launched.network_refused = EPERM;
    failed = next(error);
  }
  if (failed) {
    forget_process_group(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(error);
  }
  return launched;
}

void forget_process_group(pid_t leader) {
  int fd = Spawner::instance().guardian_fd();
  if (fd < 0 || leader <= 1) return;
  char message[24];
  auto length = format_message('-', leader, message);
  ::send(fd, message, length, MSG_DONTWAIT | MSG_NOSIGNAL);
}

pid_t tree_guardian_pid() {
  auto& spawner = Spawner::instance();
  // The spawner thread starts the guardian before its first job.
  spawner.run([] {});
  return spawner.guardian_pid();
}

}  // namespace vxl::platform
