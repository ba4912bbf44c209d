#pragma once
// Quick convert's shared record: six parts, each behind its own lock, never two held at once.
// Beside them the clock and the desktop services it works with, which tests replace.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "quick/quick_action.hpp"
#include "quick/quick_clock.hpp"
#include "quick/reservation_record.hpp"
#include "shell/locked.hpp"
#include "platform/result.hpp"

namespace vxl::quick {

struct PendingQuickBatch {
  QuickLaunchJob job;
  Instant started_at{};
  Instant updated_at{};
};

struct QuickWorkers {
  std::unordered_map<std::string, QuickJob> jobs;  // label → job waiting to be taken
  std::set<std::string> active;                    // labels claimed or busy
  // label → the job its worker took and has not finished, less the files whose result it saved:
  // what is left when the worker's page ends mid-job.
  std::unordered_map<std::string, QuickJob> taken;
  std::set<std::string> second_runs;  // labels running what a worker whose page ended left
};

// A reserved output: the source it was made for, the window that asked for it, and the
// placeholder made on disk.
struct ReservedOutput {
  std::string source;
  std::string label;
  Placeholder placeholder;
};

// Reserved output path → its reservation. Keys are path keys (path_key), so "/out/./a.png" and
// "/out//a.png" find the entry of "/out/a.png".
using Reservations = std::map<std::string, ReservedOutput>;

// What quick convert asks of the desktop: the program's are D-Bus and GTK; tests record calls.
struct QuickDesktop {
  // A notification with title and body; a sentence when it could not be shown.
  std::function<Result<void>(const std::string& title, const std::string& body)> notify;
  // Shows the paths (all in one folder) in the file manager; fails as a whole.
  std::function<Result<void>(const std::vector<std::string>& paths)> reveal;
  // An information dialog without parent: the index of the pressed button, none when closed.
  std::function<Result<std::optional<std::size_t>>(const std::string& title, const std::string& message,
                                                   const std::vector<std::string>& buttons)>
      prompt;
  // Lets a path into the file-access run-time scope: a file alone, or a folder with everything
  // below it.
  std::function<void(const std::string& path, bool recursive)> allow;
};

struct QuickState {
  explicit QuickState(std::shared_ptr<QuickClock> clock_, QuickDesktop desktop_ = {}, std::string record_folder = {})
      : clock(std::move(clock_)), desktop(std::move(desktop_)), record(std::move(record_folder)) {}

  shell::Locked<std::optional<PendingQuickBatch>> pending_batch;
  shell::Locked<std::vector<std::string>> open_files;
  shell::Locked<QuickWorkers> workers;
  shell::Locked<Reservations> reservations;
  shell::Locked<std::optional<Instant>> last_activity;
  shell::Locked<bool> background_mode{false};

  std::shared_ptr<QuickClock> clock;
  QuickDesktop desktop;
  // Written while `reservations` is held, so the record follows the set in order.
  ReservationRecord record;
};

// A poisoned part means an earlier task failed while holding it: fatal, nothing is repaired.
template <class T>
auto hold(shell::Locked<T>& part) {
  auto guard = part.lock();
  if (!guard) throw std::logic_error(guard.error());
  return std::move(*guard);
}

}  // namespace vxl::quick
