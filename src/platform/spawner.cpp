#include "platform/spawner.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <linux/landlock.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include "platform/result.hpp"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace vxl::platform {

namespace {

// Until its exec the child shares the program's memory and runs beside its other threads, so
// it may only make system calls: no allocation, no locks, no C++ library. Everything below
// this line up to the next comment keeps to that.

// The child runs on a stack of its own that the address sanitizer does not know, so the
// functions that end it are left uninstrumented (its bookkeeping at a call that never returns
// would take that stack for a broken one).
#define VXL_CHILD_ONLY __attribute__((no_sanitize("address")))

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

[[noreturn]] VXL_CHILD_ONLY void fail_child(int report_fd, int error) {
  report(report_fd, error);
  ::_exit(127);
}

bool write_whole(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
  return n == static_cast<ssize_t>(text.size());
}

// Lowers one limit, soft and hard: a limit the program was given already and that is lower stays.
VXL_CHILD_ONLY void lower_limit(int resource, rlim_t soft, rlim_t hard) {
  struct rlimit current {};
  if (::getrlimit(resource, &current) != 0) return;
  struct rlimit wanted {
    std::min(soft, current.rlim_cur), std::min(hard, current.rlim_max)
  };
  wanted.rlim_cur = std::min(wanted.rlim_cur, wanted.rlim_max);
  ::setrlimit(resource, &wanted);
}

VXL_CHILD_ONLY void take_on_limits(const ResourceLimits& limits) {
  if (limits.data_bytes > 0) lower_limit(RLIMIT_DATA, limits.data_bytes, limits.data_bytes);
  // SIGXCPU at the limit; a tool that ignores it is killed a little later.
  if (limits.cpu_seconds > 0)
    lower_limit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + ResourceLimits::kCpuGraceSeconds);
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

// Reading confined to the plan's paths, for the child and all it starts. A kernel without
// Landlock, or one that refuses a rule set, leaves the child reading as before: the rules
// narrow what a tool may open, nothing relies on them to work.
VXL_CHILD_ONLY void confine_reading(const std::vector<std::string>& readable) {
  if (readable.empty()) return;
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = LANDLOCK_ACCESS_FS_READ_FILE;
  long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
  if (ruleset < 0) return;
  auto ruleset_fd = static_cast<int>(ruleset);
  for (const auto& path : readable) {
    int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) continue;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE;
    rule.parent_fd = fd;
    ::syscall(SYS_landlock_add_rule, ruleset_fd, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    ::close(fd);
  }
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) ::syscall(SYS_landlock_restrict_self, ruleset_fd, 0);
  ::close(ruleset_fd);
}

// What the child is started with. It shares the spawner thread's memory until its exec (the
// thread sleeps meanwhile), so it only reads this and writes nothing but its own stack.
struct ChildStart {
  const LaunchPlan* plan;
  char* const* argv;
  char* const* envp;
  pid_t parent;
  int report_fd;
  int guardian_fd;
  bool own_user_namespace;  // created with the child: the id maps are still to be written
};

[[noreturn]] VXL_CHILD_ONLY void run_child(const ChildStart& start) {
  const LaunchPlan& plan = *start.plan;
  int report_fd = start.report_fd;
  // A user namespace that cannot take the id maps leaves the child with ids it cannot use,
  // so that failure ends the child.
  if (start.own_user_namespace &&
      (!write_whole("/proc/self/uid_map", plan.uid_map) || !write_whole("/proc/self/setgroups", "deny") ||
       !write_whole("/proc/self/gid_map", plan.gid_map)))
    fail_child(report_fd, errno);
  ::setpgid(0, 0);
  // Dies with the spawner thread, which lives as long as the program. The parent may have
  // died before the request was made: then the signal would never come.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != start.parent) ::_exit(127);
  if (int guardian_fd = start.guardian_fd; guardian_fd >= 0) {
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
  // Descriptors other threads opened without close-on-exec must not leak into the child; the
  // report pipe itself closes at the exec and so tells the parent it succeeded.
  mark_all_close_on_exec(3);
  take_on_limits(plan.limits);
  confine_reading(plan.readable);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program.c_str(), start.argv, start.envp);
  fail_child(report_fd, errno);
}

VXL_CHILD_ONLY int child_main(void* start) { run_child(*static_cast<const ChildStart*>(start)); }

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

// The stack the child runs on until its exec; never touched by anything else.
class ChildStack {
 public:
  static constexpr std::size_t kSize = 256 * 1024;
  ChildStack()
      : m_base(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0)) {}
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  ~ChildStack() {
    if (valid()) ::munmap(m_base, kSize);
  }
  bool valid() const { return m_base != MAP_FAILED; }
  void* top() const { return static_cast<char*>(m_base) + kSize; }  // it grows downwards

 private:
  void* m_base;
};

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

Result<Launched, int> launch(const LaunchPlan& plan) {
  auto argv = pointers(plan.argv);
  auto envp = pointers(plan.env);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno);
  UniqueFd report_read(report[0]);
  UniqueFd report_write(report[1]);

  ChildStack stack;
  if (!stack.valid()) return std::unexpected(errno);

  auto& spawner = Spawner::instance();
  ChildStart start{.plan = &plan,
                   .argv = argv.data(),
                   .envp = envp.data(),
                   .parent = -1,
                   .report_fd = report_write.get(),
                   .guardian_fd = spawner.guardian_fd(),
                   .own_user_namespace = false};
  pid_t pid = -1;
  int fork_error = 0;
  Launched launched;
  spawner.run([&] {
    start.parent = ::getpid();
    start.guardian_fd = spawner.guardian_fd();
    // The child shares this memory and this thread sleeps until its exec, as posix_spawn has
    // it: no copy of the program's page tables (hundreds of megabytes with the web views)
    // for a child that replaces them at once. Its namespaces come with it, since a process
    // that shares memory cannot enter a user namespace afterwards.
    auto start_child = [&](int namespaces) {
      start.own_user_namespace = (namespaces & CLONE_NEWUSER) != 0;
      return ::clone(child_main, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD | namespaces, &start);
    };
    if (plan.isolate_network) {
      pid = start_child(CLONE_NEWNET);
      if (pid < 0) {
        // Unprivileged: the network namespace inside a user namespace of its own.
        int refused = errno;
        pid = start_child(CLONE_NEWUSER | CLONE_NEWNET);
        if (pid < 0) {
          launched.network_refused = refused;
          pid = start_child(0);
        }
      }
    } else {
      pid = start_child(0);
    }
    if (pid < 0) fork_error = errno;
  });
  report_write.reset();
  if (pid < 0) return std::unexpected(fork_error);

  // The pipe closes at the exec; an errno arrives when the set-up or the exec failed.
  launched.pid = pid;
  int error = 0;
  ssize_t got;
  while ((got = ::read(report_read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof error)) {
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

void remember_process_group(pid_t leader) {
  int fd = Spawner::instance().guardian_fd();
  if (fd < 0 || leader <= 1) return;
  char message[24];
  auto length = format_message('+', leader, message);
  ::send(fd, message, length, MSG_DONTWAIT | MSG_NOSIGNAL);
}

pid_t tree_guardian_pid() {
  auto& spawner = Spawner::instance();
  // The spawner thread starts the guardian before its first job.
  spawner.run([] {});
  return spawner.guardian_pid();
}

}  // namespace vxl::platform
