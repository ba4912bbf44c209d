#pragma once
// One running instance per user session. The first start holds an flock on
// <folder>/instance.lock and listens on the Unix socket <folder>/instance.sock; a later start
// sends its working folder and arguments there and ends. Every item travels NUL-terminated,
// so any byte of a path but NUL (which no argument can hold) arrives as it was sent.
// The socket is bound and reached through the folder opened as a descriptor
// (/proc/self/fd/<n>/instance.sock), so a folder of any length fits a socket address.
//
// The destructor stops listening, removes the socket file and then releases the lock, so a
// socket file left behind never belongs to a live instance.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>
#include "platform/result.hpp"

namespace vxl::shell {

// The largest launch a hand-over carries (its wire form): far beyond any real command line.
inline constexpr std::size_t kMaxLaunchBytes = 4u << 20;

struct Launch {
  std::vector<std::string> args;  // the later start's arguments, its program path first
  std::string cwd;                // its working folder
};

// A later start handed its launch to the running instance: the process ends with code 0.
struct HandedOver {};

// The lock is held, so an instance lives, but the launch could not be handed to it: nothing
// answered within the retry time, or the launch is larger than a hand-over may be. The start
// must end with `reason` instead of running as a second instance.
struct Refused {
  std::string reason;
};

// The running instance took the launch but did not confirm it in time (it hangs).
struct Unconfirmed {};

class SingleInstance {
 public:
  struct Options {
    std::string folder;                               // created 0700 when missing
    std::chrono::milliseconds connect_retry{2000};    // a first start may not listen yet
    std::chrono::milliseconds answer_timeout{10000};  // a hung instance must not hang us
    // An instance answers from its event loop, which a start on a busy machine can take long
    // to reach: one that began listening less than this long ago is still waited for.
    std::chrono::milliseconds start_grace{120000};
  };

  using Claim = std::variant<std::unique_ptr<SingleInstance>, HandedOver, Refused, Unconfirmed>;

  // Becomes the instance, or hands `launch` to the running one. Fails only when the lock or
  // the socket cannot be set up at all.
  [[nodiscard]] static Result<Claim> claim(const Options& options, const Launch& launch);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Accepts later starts on the default GLib main context (the main thread, once its loop
  // runs); `handler` runs there for each complete launch, before the sender is answered.
  void listen(std::function<void(Launch)> handler);

  const std::string& socket_path() const { return m_socket_path; }

  // The wire form of a launch, and its reading (invalid UTF-8 becomes U+FFFD).
  static std::string encode(const Launch& launch);
  [[nodiscard]] static Result<Launch> decode(std::string_view bytes);

  struct Impl;

 private:
  SingleInstance(int folder_fd, int lock_fd, int socket_fd, std::string socket_path);
  int m_folder_fd;
  int m_lock_fd;
  int m_socket_fd;
  std::string m_socket_path;
  unsigned m_source = 0;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace vxl::shell
