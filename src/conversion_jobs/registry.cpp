/*
 * Keeps one shared job per label and id in a process-wide map, and makes starting, cancelling,
 * file tracking and finishing agree through its locks. A conversion must be begun first, because
 * later steps given an id look its job up and treat a missing one as cancelled. Lookups hold the
 * map lock just long enough to copy the shared pointer, then lock the job, so a slow job does not
 * block the map. Finishing and idle removal hold both locks, so no job is erased while it still
 * lists a process.
 */
#include "conversion_jobs/registry.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>

#include "platform/os_error.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

namespace {

JobKey key_of(std::string_view label, std::string_view id) { return {std::string(label), std::string(id)}; }

constexpr std::string_view kTreeFailure = "Could not terminate conversion process tree";

}  // namespace

ConversionRegistry& ConversionRegistry::instance() {
  static auto* registry = new ConversionRegistry;
  return *registry;
}

Result<void> begin_conversion(std::string_view label, std::string_view id) {
  auto& registry = ConversionRegistry::instance();
  auto jobs = VXL_TRY(registry.jobs.lock());
  // The flag is read under the map lock, and guard_update_install sets it under the same lock
  // after seeing an empty map, so a conversion and an update cannot both get through.
  if (registry.update_installing.load())
    return std::unexpected(std::string("An update is being installed. The app will reopen shortly."));
  // A duplicate key leaves the running job untouched and drops the new one.
  auto [_, inserted] = (jobs)->try_emplace(key_of(label, id), std::make_shared<ConversionJob>());
  if (!inserted) return std::unexpected(std::string("Conversion already exists"));
  return {};
}

Result<void> finish_conversion(std::string_view label, std::string_view id) {
  auto jobs = VXL_TRY(ConversionRegistry::instance().jobs.lock());
  auto it = (jobs)->find(key_of(label, id));
  // An unknown id counts as finished, so a second finish, or one after an abandoned job was
  // removed, succeeds.
  if (it == (jobs)->end()) return {};
  {
    // Bounded: this runs on the main thread while a cancel may hold the job.
    auto job = VXL_TRY(it->second->lock_for(kMainThreadLockLimit, kStillStopping));
    // The entry stays while processes are listed, so a cancel can still find them. The block ends
    // before the erase because the map may own the last pointer to the job, and its lock must be
    // released before it is destroyed.
    if (!(job)->processes.empty()) return std::unexpected(std::string(kStillStopping));
  }
  (jobs)->erase(it);
  return {};
}

Result<std::shared_ptr<ConversionJob>> find_conversion_job(std::string_view label, std::string_view id) {
  auto jobs = VXL_TRY(ConversionRegistry::instance().jobs.lock());
  auto it = (jobs)->find(key_of(label, id));
  if (it == (jobs)->end()) return std::unexpected(std::string(kConversionCancelled));
  // The copied pointer keeps the job alive even if its entry is erased once the map lock is gone.
  return it->second;
}

// The limit applies to each job or slot lock separately: at 3000 ms, a busy job with three busy
// slots can wait up to 12 s. The job lock is held throughout.
Result<void> cancel_conversion_jobs(std::string_view label, std::string_view id, std::chrono::milliseconds lock_limit) {
  auto found = VXL_TRY(find_conversion_job(label, id));
  auto job = VXL_TRY((found)->lock_for(lock_limit, kStillStopping));
  (job)->cancelled = true;
  std::vector<std::string> errors;
  for (const auto& slot : (job)->processes) {
    // A slot held longer than the bound belongs to a release that is ending that very tree.
    auto child = slot->lock_for(lock_limit, kTreeFailure);
    if (!child) {
      // A timeout is only noted, so the remaining trees are still ended; a poisoned lock stops the
      // cancel at once.
      if (child.error() == kPoisonedLock) return std::unexpected(child.error());
      errors.push_back(child.error());
      continue;
    }
    // An empty slot was already reaped or taken by its guard, so there is nothing to end.
    if (**child) {
      auto killed = (**child)->kill_tree();
      if (!killed) errors.push_back(killed.error());
    }
  }
  // Files go even when a tree could not be ended; one that is already missing is ignored.
  for (const auto& path : (job)->temp_paths) ::unlink(path.c_str());
  if (!errors.empty()) return std::unexpected(fmt::format("{}", fmt::join(errors, "; ")));
  return {};
}

Result<void> track_conversion_path(std::string_view label, std::string_view id, std::string path) {
  auto found = VXL_TRY(find_conversion_job(label, id));
  auto job = VXL_TRY((found)->lock());
  // Check and append share one lock: a path is either listed before a cancel, which deletes it, or
  // arrives after it and is deleted here.
  if ((job)->cancelled) {
    ::unlink(path.c_str());
    return std::unexpected(std::string(kConversionCancelled));
  }
  (job)->temp_paths.push_back(std::move(path));
  return {};
}

// The answer is a snapshot, and a cancel may follow at once. Work that must not overlap a cancel
// belongs in while_conversion_active.
Result<void> ensure_conversion_active(std::string_view label, std::optional<std::string_view> id) {
  if (!id) return {};
  auto found = VXL_TRY(find_conversion_job(label, *id));
  auto job = VXL_TRY((found)->lock());
  if ((job)->cancelled) return std::unexpected(std::string(kConversionCancelled));
  return {};
}

namespace {

Result<void> persist(PendingFile& file, const std::string& destination) {
  if (auto done = file.commit(destination); !done)
    return std::unexpected("failed to persist temporary file: " + platform::os_error_text(done.error()));
  return {};
}

}  // namespace

Result<void> persist_conversion_output(std::string_view label, std::optional<std::string_view> id, PendingFile file,
                                       const std::string& destination) {
  // The lambda may refer to the parameters because the step runs before this call returns. If it
  // is refused, the uncommitted file is deleted as it goes out of scope.
  return while_conversion_active(label, id, [&] { return persist(file, destination); });
}

Result<void> while_conversion_active(std::string_view label, std::optional<std::string_view> id,
                                     const std::function<Result<void>()>& step) {
  if (!id) return step();
  auto found = VXL_TRY(find_conversion_job(label, *id));
  // The step happens under the job lock, so a cancel either precedes it or finds it done.
  auto job = VXL_TRY((found)->lock());
  if ((job)->cancelled) return std::unexpected(std::string(kConversionCancelled));
  // The step must not call functions here that look up a job, since they would take the registry
  // lock while the job lock is held.
  return step();
}

UpdateInstallGuard::~UpdateInstallGuard() {
  // A moved-from guard is inactive, so only the last holder clears the flag.
  if (m_active) ConversionRegistry::instance().update_installing.store(false);
}

Result<UpdateInstallGuard> guard_update_install() {
  auto& registry = ConversionRegistry::instance();
  auto jobs = VXL_TRY(registry.jobs.lock());
  if (!(jobs)->empty())
    return std::unexpected(std::string("A conversion or preview is still processing. Try updating in a moment."));
  if (registry.update_installing.exchange(true))
    return std::unexpected(std::string("An update is already being installed."));
  return UpdateInstallGuard();
}

Result<std::vector<std::string>> conversion_ids_of(std::string_view label) {
  auto jobs = VXL_TRY(ConversionRegistry::instance().jobs.lock());
  std::vector<std::string> ids;
  for (const auto& [key, _] : *jobs) {
    if (key.label == label) ids.push_back(key.id);
  }
  return ids;
}

namespace {

// Registry first, then the job: removes the entry holding `job` once nothing is listed.
void remove_when_idle(JobMap& jobs, const std::shared_ptr<ConversionJob>& job) {
  // Searched by pointer, not key, so a newer job begun under the same key is never removed by
  // mistake.
  for (auto it = jobs.begin(); it != jobs.end(); ++it) {
    if (it->second != job) continue;
    bool idle = false;
    {
      // If the lock is not obtained in time, the job counts as busy and its entry stays.
      auto state = job->lock_for(kMainThreadLockLimit, kStillStopping);
      idle = state && (*state)->abandoned && (*state)->processes.empty();
    }
    if (idle) jobs.erase(it);
    return;
  }
}

}  // namespace

void abandon_conversion(std::string_view label, std::string_view id) {
  auto found = find_conversion_job(label, id);
  if (!found) return;
  {
    auto state = (*found)->lock_for(kMainThreadLockLimit, kStillStopping);
    if (!state) return;
    (*state)->abandoned = true;
  }
  // The job lock is already released here, because this call takes the registry lock first.
  forget_if_abandoned(*found);
}

void forget_if_abandoned(const std::shared_ptr<ConversionJob>& job) {
  auto jobs = ConversionRegistry::instance().jobs.lock();
  if (!jobs) return;
  remove_when_idle(**jobs, job);
}

}  // namespace vxl::conversion_jobs
