#pragma once
// The process-wide registry of running conversions, keyed by (window label, conversion id).
// A job records the children started for the conversion and the temporary files made for it,
// so a cancel (or the window's destruction) ends every process tree and deletes the files, and
// every later step of a cancelled conversion refuses with "Conversion cancelled".
//
// Lock order: registry, then job, then process slot. Only finish (and the removal of a
// destroyed window's jobs) holds the registry and a job lock together; nothing takes the
// registry lock while holding a job or slot lock.
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/result.hpp"
#include "shell/locked.hpp"
#include "platform/process.hpp"
#include "platform/staged_file.hpp"
#include "platform/unique_fd.hpp"

namespace vxl::conversion_jobs {

using shell::kPoisonedLock;
using shell::Locked;

inline constexpr std::string_view kConversionCancelled = "Conversion cancelled";
inline constexpr std::string_view kStillStopping = "Conversion processes are still stopping";

// One started child: filled from its start until its waiter reaps it or its guard's release
// takes it; never refilled. Identity is the slot's address.
using ConversionProcessSlot = Locked<std::optional<platform::Child>>;

struct JobState {
  std::vector<std::shared_ptr<ConversionProcessSlot>> processes;
  std::vector<std::string> temp_paths;
  bool cancelled = false;
  // The window is gone: the entry leaves the registry once no process is listed, since no
  // finish will ever come for it.
  bool abandoned = false;
};
using ConversionJob = Locked<JobState>;

struct JobKey {
  std::string label;
  std::string id;
  bool operator==(const JobKey&) const = default;
};

struct JobKeyHash {
  std::size_t operator()(const JobKey& key) const {
    std::size_t a = std::hash<std::string>{}(key.label);
    return a ^ (std::hash<std::string>{}(key.id) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

using JobMap = std::unordered_map<JobKey, std::shared_ptr<ConversionJob>, JobKeyHash>;

class ConversionRegistry {
 public:
  // Created on first use, never destroyed: reader threads may outlive everything else.
  static ConversionRegistry& instance();

  Locked<JobMap> jobs;
  std::atomic<bool> update_installing{false};
};

// How long a caller on the main thread waits for a job or slot lock that a cancel or a
// process end holds, so a stuck tool cannot freeze every window.
inline constexpr std::chrono::milliseconds kMainThreadLockLimit{3000};

[[nodiscard]] Result<void> begin_conversion(std::string_view label, std::string_view id);
[[nodiscard]] Result<void> finish_conversion(std::string_view label, std::string_view id);
[[nodiscard]] Result<std::shared_ptr<ConversionJob>> find_conversion_job(std::string_view label, std::string_view id);
[[nodiscard]] Result<void> cancel_conversion_jobs(std::string_view label, std::string_view id,
                                                  std::chrono::milliseconds lock_limit = std::chrono::hours(24));
[[nodiscard]] Result<void> track_conversion_path(std::string_view label, std::string_view id, std::string path);
[[nodiscard]] Result<void> ensure_conversion_active(std::string_view label, std::optional<std::string_view> id);

// A temporary file made beside its destination: closed and deleted unless persisted.
using PendingFile = platform::StagedFile;

// Flushes the file and renames it onto the destination, under the job's lock when an id is
// given: a cancelled job persists nothing.
[[nodiscard]] Result<void> persist_conversion_output(std::string_view label, std::optional<std::string_view> id,
                                                     PendingFile file, const std::string& destination);
// Runs `step` under the job's lock when an id is given ("Conversion cancelled" without running
// it once the job was cancelled), so a cancel either precedes the step or finds it done.
[[nodiscard]] Result<void> while_conversion_active(std::string_view label, std::optional<std::string_view> id,
                                                   const std::function<Result<void>()>& step);

// Held by the updater while it installs: no conversion may begin meanwhile.
class UpdateInstallGuard {
 public:
  UpdateInstallGuard(UpdateInstallGuard&& other) noexcept : m_active(std::exchange(other.m_active, false)) {}
  UpdateInstallGuard(const UpdateInstallGuard&) = delete;
  UpdateInstallGuard& operator=(const UpdateInstallGuard&) = delete;
  UpdateInstallGuard& operator=(UpdateInstallGuard&&) = delete;
  ~UpdateInstallGuard();

 private:
  friend Result<UpdateInstallGuard> guard_update_install();
  UpdateInstallGuard() = default;
  bool m_active = true;
};
[[nodiscard]] Result<UpdateInstallGuard> guard_update_install();

// The conversion ids registered under a label (byte-exact match).
[[nodiscard]] Result<std::vector<std::string>> conversion_ids_of(std::string_view label);
// Marks a destroyed window's job abandoned and removes it at once when no process is left.
void abandon_conversion(std::string_view label, std::string_view id);
// Called after a slot left an abandoned job: removes the job once its last process is gone.
void forget_if_abandoned(const std::shared_ptr<ConversionJob>& job);

}  // namespace vxl::conversion_jobs
