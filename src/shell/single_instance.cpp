#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

using Clock = std::chrono::steady_clock;

// Both sides may be different versions of the program: the tag names the format.
constexpr std::string_view kTag{"vxl-launch-1\0", 13};
constexpr char kAnswer = '\1';
constexpr std::string_view kSocketName = "instance.sock";

std::string sys_text(std::string_view what, const std::string& path) {
  return fmt::format("{} {}: {}", what, path, std::strerror(errno));
}

Result<void> make_private_folder(const std::string& folder) {
  for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    std::string part = at == std::string::npos ? folder : folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(sys_text("cannot create", part));
    if (at == std::string::npos) break;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(sys_text("cannot inspect", folder));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::unexpected(fmt::format("{} is not a folder of this user", folder));
  return {};
}

// A socket address holds about 107 bytes of path, and a private temporary folder under a long
// TMPDIR is longer: the socket is named through the folder's descriptor instead.
sockaddr_un socket_address(int folder_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  auto path = fmt::format("/proc/self/fd/{}/{}", folder_fd, kSocketName);
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  return address;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Connects to a listening instance; -1 when nobody listens (yet).
int connect_to(int folder_fd) {
  sockaddr_un address = socket_address(folder_fd);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

enum class Sent { Answered, Lost, Unanswered };

// Sends the launch and waits for the instance to confirm it handled it.
Sent hand_over(int fd, const std::string& payload, std::chrono::milliseconds timeout) {
  if (!write_all(fd, payload)) return Sent::Lost;
  ::shutdown(fd, SHUT_WR);
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Sent::Unanswered;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Sent::Unanswered;
    char answer = 0;
    ssize_t n = ::read(fd, &answer, 1);
    if (n < 0 && errno == EINTR) continue;
    // Closed without an answer: the instance ended while reading, so the launch is lost.
    return n == 1 && answer == kAnswer ? Sent::Answered : Sent::Lost;
  }
}

// How long a later start waits for the answer: the answer time, or until the instance has
// listened for the start grace, whichever is later. The socket's modification time is when the
// instance bound it; a clock set back cannot stretch the wait beyond the grace.
std::chrono::milliseconds answer_limit(int folder_fd, const SingleInstance::Options& options) {
  using namespace std::chrono;
  struct stat st {};
  if (::fstatat(folder_fd, kSocketName.data(), &st, 0) != 0) return options.answer_timeout;
  auto bound = system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
  auto young_for = duration_cast<milliseconds>(bound + options.start_grace - system_clock::now());
  return std::clamp(young_for, options.answer_timeout, std::max(options.answer_timeout, options.start_grace));
}

Result<int> listen_on(int folder_fd, const std::string& path) {
  sockaddr_un address = socket_address(folder_fd);
  // Only a process that held the lock before us can have left this file; it is gone.
  ::unlinkat(folder_fd, kSocketName.data(), 0);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(sys_text("cannot create the socket", path));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::fchmodat(folder_fd, kSocketName.data(), 0600, 0) != 0 || ::listen(fd, 16) != 0) {
    auto text = sys_text("cannot listen on", path);
    ::close(fd);
    return std::unexpected(text);
  }
  return fd;
}

}  // namespace

struct SingleInstance::Impl {
  struct Peer {
    int fd;
    unsigned source;
    std::string bytes;
  };
  std::function<void(Launch)> handler;
  std::map<int, Peer> peers;

  static gboolean on_accept(gint fd, GIOCondition, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    for (;;) {
      int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (peer < 0) break;
      // The folder is private already; a process of another user is still never heard.
      ucred cred{};
      socklen_t length = sizeof cred;
      if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != ::geteuid()) {
        ::close(peer);
        continue;
      }
      unsigned source = g_unix_fd_add(peer, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_peer, impl);
      impl->peers[peer] = Peer{peer, source, {}};
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_peer(gint fd, GIOCondition, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    auto it = impl->peers.find(fd);
    if (it == impl->peers.end()) return G_SOURCE_REMOVE;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        it->second.bytes.append(buffer, static_cast<std::size_t>(n));
        if (it->second.bytes.size() > kMaxLaunchBytes) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
      if (n == 0) {
        auto launch = decode(it->second.bytes);
        if (launch && impl->handler) impl->handler(std::move(*launch));
        if (launch) (void)write_all(fd, std::string_view(&kAnswer, 1));  // a caller that left needs no answer
      }
      break;
    }
    ::close(fd);
    impl->peers.erase(it);
    return G_SOURCE_REMOVE;
  }
};

std::string SingleInstance::encode(const Launch& launch) {
  std::string out(kTag);
  out += launch.cwd;
  out += '\0';
  for (const auto& arg : launch.args) {
    out += arg;
    out += '\0';
  }
  return out;
}

Result<Launch> SingleInstance::decode(std::string_view bytes) {
  if (!bytes.starts_with(kTag)) return std::unexpected(std::string("not a launch message"));
  bytes.remove_prefix(kTag.size());
  if (bytes.empty() || bytes.back() != '\0') return std::unexpected(std::string("an incomplete launch message"));
  std::vector<std::string> items;
  while (!bytes.empty()) {
    auto end = bytes.find('\0');
    std::string_view item = bytes.substr(0, end);
    gchar* valid = g_utf8_make_valid(item.data(), static_cast<gssize>(item.size()));
    items.emplace_back(valid);
    g_free(valid);
    bytes.remove_prefix(end + 1);
  }
  Launch launch;
  launch.cwd = std::move(items.front());
  launch.args.assign(std::make_move_iterator(items.begin() + 1), std::make_move_iterator(items.end()));
  return launch;
}

Result<SingleInstance::Claim> SingleInstance::claim(const Options& options, const Launch& launch) {
  VXL_TRY(make_private_folder(options.folder));
  std::string lock_path = options.folder + "/instance.lock";
  std::string socket_path = options.folder + "/" + std::string(kSocketName);
  int folder_fd = ::open(options.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return std::unexpected(sys_text("cannot open", options.folder));
  int lock_fd = ::openat(folder_fd, "instance.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) {
    auto text = sys_text("cannot open", lock_path);
    ::close(folder_fd);
    return std::unexpected(text);
  }
  auto give_up = [&](Claim claim) {
    ::close(lock_fd);
    ::close(folder_fd);
    return claim;
  };

  const std::string payload = encode(launch);
  auto deadline = Clock::now() + options.connect_retry;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      auto socket_fd = listen_on(folder_fd, socket_path);
      if (!socket_fd) {
        ::close(lock_fd);
        ::close(folder_fd);
        return std::unexpected(socket_fd.error());
      }
      return Claim(std::unique_ptr<SingleInstance>(new SingleInstance(folder_fd, lock_fd, *socket_fd, socket_path)));
    }
    // The running instance would cut such a launch off; it must not start a second one either.
    if (payload.size() > kMaxLaunchBytes)
      return give_up(
          Refused{fmt::format("the arguments are too long to hand over to the running Vextrel ({} bytes; at most {})",
                              payload.size(), kMaxLaunchBytes)});
    if (int fd = connect_to(folder_fd); fd >= 0) {
      Sent sent = hand_over(fd, payload, answer_limit(folder_fd, options));
      ::close(fd);
      if (sent == Sent::Answered) return give_up(HandedOver{});
      if (sent == Sent::Unanswered) return give_up(Unconfirmed{});
      // Lost: the instance ended meanwhile; the lock is about to be free.
    }
    if (Clock::now() >= deadline)
      return give_up(Refused{fmt::format("the running Vextrel does not answer on {}", socket_path)});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

SingleInstance::SingleInstance(int folder_fd, int lock_fd, int socket_fd, std::string socket_path)
    : m_folder_fd(folder_fd),
      m_lock_fd(lock_fd),
      m_socket_fd(socket_fd),
      m_socket_path(std::move(socket_path)),
      m_impl(std::make_unique<Impl>()) {}

SingleInstance::~SingleInstance() {
  if (m_source) g_source_remove(m_source);
  for (auto& [fd, peer] : m_impl->peers) {
    g_source_remove(peer.source);
    ::close(fd);
  }
  ::close(m_socket_fd);
  // Still under the lock: no later instance can own this file yet.
  ::unlinkat(m_folder_fd, kSocketName.data(), 0);
  ::close(m_lock_fd);
  ::close(m_folder_fd);
}

void SingleInstance::listen(std::function<void(Launch)> handler) {
  m_impl->handler = std::move(handler);
  if (!m_source) m_source = g_unix_fd_add(m_socket_fd, G_IO_IN, Impl::on_accept, m_impl.get());
}

}  // namespace vxl::shell
