#pragma once
// Child processes. Every child starts in a process group of its own with standard input from
// /dev/null, the program looked up in the child's own PATH, and only the pipes asked for
// (close-on-exec on our side, so no other child inherits them). Children are forked on one
// spawner thread and die with the program, even after kill -9 (platform/spawner.hpp).
//
// A Child is the single owner of one started process. It reports the exit without reaping,
// so the pid, and with it the process group, stays reserved while output readers finish:
// a grandchild that still holds a pipe can be ended through the group after the child
// itself has exited. Its destructor ends the tree of a child that was not reaped and reaps
// it; nothing else in the program reaps children.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/resource_limits.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::platform {

struct Output {
  enum class Kind { Inherit, Null, Pipe, File };
  Kind kind = Kind::Inherit;
  int fd = -1;  // Kind::File: a descriptor of ours, duplicated onto the child's stream

  static Output inherit() { return {}; }
  static Output null() { return {Kind::Null, -1}; }
  static Output pipe() { return {Kind::Pipe, -1}; }
  static Output file(int fd) { return {Kind::File, fd}; }
};

struct SpawnOptions {
  std::string program{};            // a path, or a bare name looked up in the child's PATH
  std::vector<std::string> args{};  // after the program name
  // Set on top of the inherited environment, each replacing a variable of the same name.
  std::vector<std::pair<std::string, std::string>> env{};
  std::optional<std::string> cwd{};
  Output out{};
  Output err{};
  // Runs the child without any network (platform/spawner.hpp); where the system refuses,
  // the child runs all the same and `Spawned::network_refused` says why.
  bool isolate_network = false;
  // What the child may take of the machine; none by default.
  ResourceLimits limits{};
  // When not empty, the child and everything it starts read files only below these paths, its
  // program's folder and its working folder (platform/spawner.hpp); writing, listing folders
  // and starting programs stay as they are.
  std::vector<std::string> readable{};
  // A folder that belongs to this child's tree alone (its TMPDIR), removed once its tree was
  // ended (Child::kill_tree): what a stopped tool left there goes at once, even when the
  // program ends right after. Its caller removes it after an ordinary end.
  std::string owned_folder{};
};

// How a child ended; the one exit type of every run in the program.
struct ExitStatus {
  std::optional<int> code;  // none when a signal ended the child
  int signal = 0;

  static ExitStatus exited(int exit_code) { return {exit_code, 0}; }
  static ExitStatus signalled(int signal_number) { return {std::nullopt, signal_number}; }
  // A child killed by a signal is never a success.
  bool success() const { return code == 0; }
  // One number for an answer: the exit code, or 128 plus the signal as shells report it
  // (137 for SIGKILL), so that a killed child never reads as success.
  int value() const { return code ? *code : 128 + signal; }
};

class Child {
 public:
  Child() = default;
  Child(pid_t pid, UniqueFd pidfd) : m_pid(pid), m_pidfd(std::move(pidfd)) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return m_pid; }
  // Readable once the child has exited; -1 when the kernel offers no pidfd.
  int pidfd() const { return m_pidfd.get(); }
  bool running_or_unreaped() const { return m_pid > 0 && !m_reaped; }

  // Has it exited? Never reaps.
  [[nodiscard]] Result<std::optional<ExitStatus>> try_wait();
  // Waits up to `limit` for the exit, on the pidfd, so an exit is seen at once. Never reaps.
  [[nodiscard]] Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds limit);
  // Reaps a child that has exited; the pid is free for reuse afterwards.
  void reap();
  // Ends the process group and its descendants, then removes the owned folder. Succeeds when
  // the child had exited already.
  [[nodiscard]] Result<void> kill_tree();
  void own_folder(std::string folder) { m_folder = std::move(folder); }
  // Ends the tree, waits for the child up to `limit` and reaps it. A child that does not die
  // in time (stuck in the kernel) is handed to a thread that reaps it whenever it goes, so
  // no caller, the main thread least of all, waits without bound. Answers how it ended when
  // that was seen.
  std::optional<ExitStatus> terminate(std::chrono::milliseconds limit = std::chrono::seconds(2));

 private:
  pid_t m_pid = -1;
  UniqueFd m_pidfd;
  bool m_reaped = false;
  std::optional<ExitStatus> m_status;
  std::string m_folder;  // removed once the tree was ended
};

struct Spawned {
  Child child;
  UniqueFd out;  // read ends of the pipes asked for
  UniqueFd err;
  // Isolation was asked for and refused: the system's text, empty else.
  std::string network_refused;
};

// Sleeps until the pidfd reports an exit or the limit has passed (the whole limit without a
// pidfd), so a waiter polling at a fixed cadence still sees an exit at once.
void wait_for_exit_signal(int pidfd, std::chrono::milliseconds limit);

// Takes ownership of a child of this program that the spawner did not start: one that a helper
// of ours forked as the program's child (clone with CLONE_PARENT). Its group is listed with the
// tree guardian as a spawned child's is.
Child adopt_child(pid_t pid);

// Fails with the system error text ("No such file or directory (os error 2)" for a program
// found nowhere).
[[nodiscard]] Result<Spawned> spawn(const SpawnOptions& options);

}  // namespace vxl::platform
