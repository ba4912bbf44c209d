#include "conversion_helper/resident_helper.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "conversion_helper/helper_request.hpp"
#include "conversion_jobs/processes.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_helper {

namespace {

// A request travels in one packet; a larger one (it would not fit a command line either) is
// left to a helper started for it.
constexpr std::size_t kMaxPacket = 128 * 1024;
constexpr int kDescriptors = 3;
// How long the program waits for the resident to report a forked child. It forks at once, so
// only a resident that is stuck takes this long; it is then ended and not waited for again.
constexpr int kReportLimitMs = 10'000;

// ---- The resident's side ----

// Forking is only sound while the resident has a single thread: a lock another thread held
// would stay locked in the child for ever.
bool single_threaded() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return false;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(tasks);
  return count == 1;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct ForkedRequest {
  int control;
  pid_t program;
  int out, err, report;
  std::string folder;
  std::string request;
};

// The conversion child: set up as a spawned helper child is, then one request, one result line.
[[noreturn]] void run_forked_conversion(const ForkedRequest& forked, const HelperConverters& converters) {
  ::setpgid(0, 0);
  // The death signal comes when the program's spawner thread ends, as for every spawned child;
  // a program already gone would never send it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != forked.program) ::_exit(127);
  ::close(forked.control);
  if (::dup2(forked.out, STDOUT_FILENO) < 0 || ::dup2(forked.err, STDERR_FILENO) < 0) ::_exit(127);
  ::close(forked.out);
  ::close(forked.err);
  pid_t self = ::getpid();
  if (!write_all(forked.report, reinterpret_cast<const char*>(&self), sizeof self)) ::_exit(127);
  ::close(forked.report);
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) ::setenv(name, forked.folder.c_str(), 1);
  try {
    auto line = helper_response_line(perform_helper_request(std::string(forked.request), converters, forked.folder));
    if (!write_all(STDOUT_FILENO, line.data(), line.size())) ::_exit(101);
  } catch (...) {
    ::_exit(101);
  }
  // No exit handlers: the resident's state the child inherited is not the child's to tear down.
  ::_exit(0);
}

// One packet with its descriptors; false when the program has gone.
bool receive_request(int control, std::vector<char>& buffer, std::string& folder, std::string& request,
                     std::vector<platform::UniqueFd>& fds) {
  for (;;) {
    fds.clear();
    iovec iov{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * kDescriptors)> space{};
    msghdr message{};
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = space.data();
    message.msg_controllen = space.size();
    ssize_t n = ::recvmsg(control, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
      std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
        fds.emplace_back(fd);
      }
    }
    std::string_view text(buffer.data(), static_cast<std::size_t>(n));
    auto split = text.find('\0');
    // A malformed packet starts nothing; its descriptors close here and its caller sees that.
    if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || fds.size() != kDescriptors || split == text.npos) continue;
    folder = std::string(text.substr(0, split));
    request = std::string(text.substr(split + 1));
    return true;
  }
}

void serve(int control, pid_t program, const HelperConverters& converters) {
  std::vector<char> buffer(kMaxPacket);
  std::string folder, request;
  std::vector<platform::UniqueFd> fds;
  while (receive_request(control, buffer, folder, request, fds)) {
    // A resident that can no longer fork soundly goes; the program starts helpers of its own.
    if (!single_threaded()) return;
    ForkedRequest forked{control, program, fds[0].get(), fds[1].get(), fds[2].get(), folder, request};
    // As fork does, without its handlers (none are needed on a single thread), and with the
    // program as the child's parent. The child's thread record keeps the resident's thread id,
    // which nothing it calls depends on (raise() and abort() ask the kernel for the real one).
    long pid = ::syscall(SYS_clone, CLONE_PARENT, nullptr, nullptr, nullptr, nullptr);
    if (pid == 0) run_forked_conversion(forked, converters);
    // Either way the descriptors close here: the child has its copies, and without a child
    // the closed report pipe tells the program.
  }
}

bool control_from_parent(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) return false;
  ucred peer{};
  length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
  return peer.pid == ::getppid() && peer.uid == ::geteuid();
}

// ---- The program's side ----

struct Resident {
  std::string program;
  platform::Child child;
  platform::UniqueFd control;
  bool served = false;
};

struct ResidentState {
  std::mutex mutex;
  std::optional<Resident> resident;
  // Programs whose resident never served a conversion: they get helpers of their own.
  std::set<std::string> refused;
};

// Never destroyed, as the spawner is not: the resident dies with the program through its death
// signal, and no exit handler can tear this down under a conversion that is still starting.
ResidentState& state() {
  static auto* instance = new ResidentState;
  return *instance;
}

Result<Resident> start_resident(const std::string& program, const std::string& tunables) {
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0)
    return std::unexpected(platform::last_os_error_text());
  platform::UniqueFd ours(sockets[0]);
  platform::UniqueFd theirs(sockets[1]);
  platform::SpawnOptions command;
  command.program = program;
  command.args = {std::string(kResidentFlag)};
  command.env = {{"GLIBC_TUNABLES", tunables}};
  command.out = platform::Output::file(theirs.get());
  command.err = platform::Output::null();
  // Started within a tool's memory limit (spawn_without_network): each conversion child it
  // forks inherits it.
  auto spawned = VXL_TRY(conversion_jobs::spawn_without_network(std::move(command)));
  return Resident{program, std::move(spawned.child), std::move(ours)};
}

bool has_exited(platform::Child& child) {
  auto status = child.try_wait();
  return !status || status->has_value();
}

struct Pipe {
  platform::UniqueFd read, write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(platform::last_os_error_text());
  return Pipe{platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
}

// The pid the child reports, or why none came.
Result<pid_t> read_report(int fd) {
  pid_t pid = 0;
  std::size_t got = 0;
  while (got < sizeof pid) {
    pollfd item{fd, POLLIN, 0};
    int ready = ::poll(&item, 1, kReportLimitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::unexpected(std::string("The resident conversion helper did not answer"));
    ssize_t n = ::read(fd, reinterpret_cast<char*>(&pid) + got, sizeof pid - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string("The resident conversion helper started no child"));
    got += static_cast<std::size_t>(n);
  }
  // Only a child of this program is taken on: any other number is never waited for or signalled.
  siginfo_t info{};
  if (pid <= 1 || ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return std::unexpected(std::string("The resident conversion helper reported a process that is not ours"));
  return pid;
}

Result<platform::Spawned> fork_child(Resident& resident, std::string_view request, const std::string& folder) {
  auto out = VXL_TRY(make_pipe());
  auto err = VXL_TRY(make_pipe());
  auto report = VXL_TRY(make_pipe());

  std::string packet = folder;
  packet.push_back('\0');
  packet.append(request);
  iovec iov{packet.data(), packet.size()};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * kDescriptors)> space{};
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = space.data();
  message.msg_controllen = space.size();
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int) * kDescriptors);
  const std::array<int, kDescriptors> sent = {out.write.get(), err.write.get(), report.write.get()};
  std::memcpy(CMSG_DATA(header), sent.data(), sizeof sent);
  ssize_t n;
  while ((n = ::sendmsg(resident.control.get(), &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(packet.size())) return std::unexpected(platform::last_os_error_text());
  // Only the child holds the write ends now, so the pipes end when it does.
  out.write.reset();
  err.write.reset();
  report.write.reset();

  auto pid = VXL_TRY(read_report(report.read.get()));
  platform::Spawned spawned;
  spawned.child = platform::adopt_child(pid);
  spawned.out = std::move(out.read);
  spawned.err = std::move(err.read);
  return spawned;
}

}  // namespace

bool run_resident_mode(int argc, char** argv, const HelperConverters& converters) {
  if (argc < 2 || std::string_view(argv[1]) != kResidentFlag) return false;
  // Only the program that started us may hand us conversions: standard output must be the
  // other end of a socket pair that our parent made (the kernel records its maker as the
  // peer), and the pair has no name anyone else could reach.
  if (!control_from_parent(STDOUT_FILENO)) ::_exit(2);
  ::signal(SIGPIPE, SIG_IGN);
  // The control socket moves off standard output, which the resident itself never writes.
  int control = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (control < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) ::_exit(101);
  ::close(null);
  pid_t program = ::getppid();
  try {
    if (converters.preload) converters.preload();
    serve(control, program, converters);
  } catch (...) {
    ::_exit(101);
  }
  ::_exit(0);
}

Result<platform::Spawned> start_through_resident(const std::string& program, const std::string& tunables,
                                                 std::string_view request, const std::string& folder) {
  if (folder.size() + 1 + request.size() > kMaxPacket)
    return std::unexpected(std::string("The request is too large for the resident conversion helper"));
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (shared.refused.contains(program))
    return std::unexpected(std::string("The resident conversion helper does not serve this program"));
  auto& resident = shared.resident;
  if (resident && (resident->program != program || has_exited(resident->child))) resident.reset();
  if (!resident) {
    auto started = VXL_TRY(start_resident(program, tunables));
    resident = std::move(started);
  }
  auto forked = fork_child(*resident, request, folder);
  if (forked) {
    resident->served = true;
    return forked;
  }
  if (!resident->served) shared.refused.insert(program);
  // Ends it (its tree, then the reap) before a later conversion starts a new one.
  resident.reset();
  return forked;
}

pid_t resident_helper_pid() {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!shared.resident || has_exited(shared.resident->child)) return -1;
  return shared.resident->child.pid();
}

}  // namespace vxl::conversion_helper
