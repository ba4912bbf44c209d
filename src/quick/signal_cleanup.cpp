#include "quick/signal_cleanup.hpp"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace vxl::quick {

namespace {

enum SlotState : int { kFree = 0, kWriting = 1, kArmed = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
  dev_t device;
  ino_t inode;
  bool folder;
};

std::array<Slot, kSignalCleanupSlots> g_slots;
// The process that installed the handler: a child forked from it (not yet running its own
// program) inherits the handler and the table, and must not act on the program's names.
pid_t g_owner = 0;

bool holds(const Slot& slot, const Placeholder& placeholder) {
  return slot.device == placeholder.device && slot.inode == placeholder.inode &&
         std::strcmp(slot.path, placeholder.path.c_str()) == 0;
}

bool listed(const Slot& slot, const std::vector<Placeholder>& placeholders) {
  for (const auto& placeholder : placeholders)
    if (holds(slot, placeholder)) return true;
  return false;
}

// Only calls that are safe in a signal handler: lstat, unlink, rmdir.
void remove_armed_placeholders() {
  for (auto& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) != kArmed) continue;
    struct stat st {};
    if (::lstat(slot.path, &st) != 0 || st.st_dev != slot.device || st.st_ino != slot.inode) continue;
    if (slot.folder) {
      if (S_ISDIR(st.st_mode)) (void)::rmdir(slot.path);
    } else if (S_ISREG(st.st_mode) && st.st_size == 0) {
      (void)::unlink(slot.path);
    }
  }
}

void on_ending_signal(int sig) {
  int saved = errno;
  if (::getpid() == g_owner) remove_armed_placeholders();
  // The default action goes back explicitly: a handler installed later over this one (the web
  // engine's for faults) calls it as its predecessor and stays installed, so the reset on entry
  // never applied, and each raise, or each return to a faulting instruction, came back here:
  // a crash spun for ever instead of ending the program.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)::sigaction(sig, &fallback, nullptr);
  errno = saved;
  // The signal, blocked until the handler returns, then ends the program as it would have. A
  // fault returns to the faulting instruction and faults again, with the default action.
  ::raise(sig);
}

}  // namespace

void keep_for_signals(const std::vector<Placeholder>& placeholders) {
  for (auto& slot : g_slots)
    if (slot.state.load(std::memory_order_relaxed) == kArmed && !listed(slot, placeholders))
      slot.state.store(kFree, std::memory_order_release);
  for (const auto& placeholder : placeholders) {
    if (placeholder.path.size() >= PATH_MAX) continue;
    bool present = false;
    for (const auto& slot : g_slots)
      present = present || (slot.state.load(std::memory_order_relaxed) == kArmed && holds(slot, placeholder));
    if (present) continue;
    for (auto& slot : g_slots) {
      if (slot.state.load(std::memory_order_relaxed) != kFree) continue;
      slot.state.store(kWriting, std::memory_order_relaxed);
      std::memcpy(slot.path, placeholder.path.c_str(), placeholder.path.size() + 1);
      slot.device = placeholder.device;
      slot.inode = placeholder.inode;
      slot.folder = placeholder.folder;
      slot.state.store(kArmed, std::memory_order_release);
      break;
    }
  }
}

void install_signal_cleanup() {
  g_owner = ::getpid();
  // Every signal whose default action ends the process, but those the exit path takes.
  std::vector<int> signals = {SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1,
                              SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                              SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
  for (int sig : signals) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO) != 0)
      continue;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    (void)::sigaction(sig, &action, nullptr);
  }
}

}  // namespace vxl::quick
