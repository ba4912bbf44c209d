#include "conversion_jobs/processes.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "shell/log.hpp"

namespace vxl::conversion_jobs {

namespace {

constexpr std::chrono::milliseconds kPoll{20};
constexpr std::size_t kStdoutChunk = 64 * 1024;

void remove_slot(JobState& job, const std::shared_ptr<ConversionProcessSlot>& slot) {
  std::erase_if(job.processes, [&](const auto& listed) { return listed == slot; });
}

bool job_cancelled(const std::shared_ptr<ConversionJob>& job) {
  if (!job) return false;
  auto state = job->lock();
  return state && (*state)->cancelled;
}

// Waits for the output readers of an exited child. They end when every holder of the pipes
// has closed them, which a descendant that left the tree (setsid after its parent died) may
// never do: once the job is cancelled, they get kCancelledReaderLimit, then the wait gives up
// on them (they go on alone and end with the pipe) and says so. Answers whether they ended.
bool wait_for_readers(const std::vector<platform::PipeReader*>& readers, const std::shared_ptr<ConversionJob>& job,
                      pid_t child) {
  std::optional<std::chrono::steady_clock::time_point> give_up;
  for (;;) {
    bool ended = true;
    for (auto* reader : readers)
      if (!reader->wait_until(std::chrono::steady_clock::now() + kPoll)) ended = false;
    if (ended) return true;
    auto now = std::chrono::steady_clock::now();
    if (!give_up && job_cancelled(job)) give_up = now + kCancelledReaderLimit;
    if (give_up && now >= *give_up) {
      shell::logger("app_lib::conversion_jobs")
          ->warn(
              "Cancelled conversion process {} ended, but a process outside its tree (one that left its "
              "process group or session) still holds its output open and could not be ended; no longer "
              "waiting for it",
              child);
      return false;
    }
  }
}

// Every conversion child runs without a network of its own. Where the system refuses the
// namespace the child runs all the same, and the log says so once per program run.
std::expected<platform::Spawned, std::string> spawn_isolated(platform::SpawnOptions command) {
  command.isolate_network = true;
  auto spawned = platform::spawn(command);
  if (spawned && !spawned->network_refused.empty()) {
    static std::once_flag said;
    std::call_once(said, [&] {
      shell::logger("app_lib::conversion_jobs")
          ->warn("The system refused a network namespace for conversion tools ({}); they run with the network",
                 spawned->network_refused);
    });
  }
  return spawned;
}

}  // namespace

ConversionProcessGuard::ConversionProcessGuard(platform::UniqueFd out, platform::UniqueFd err,
                                               std::shared_ptr<ConversionProcessSlot> slot,
                                               std::shared_ptr<ConversionJob> job)
    : m_stdout(std::move(out)), m_stderr(std::move(err)), m_slot(std::move(slot)), m_job(std::move(job)) {}

ConversionProcessGuard::~ConversionProcessGuard() { release(); }

void ConversionProcessGuard::release() {
  if (!m_slot) return;
  {
    auto slot = m_slot->lock();
    if (slot && **slot) {
      // Its destructor ends the tree, waits a bounded time and reaps; the slot lock is held
      // meanwhile, so a concurrent cancel then finds the slot empty.
      std::optional<platform::Child> taken = std::move(**slot);
      (*slot)->reset();
    }
  }
  if (m_job) {
    bool abandoned = false;
    {
      auto job = m_job->lock();
      if (job) {
        remove_slot(**job, m_slot);
        abandoned = (*job)->abandoned && (*job)->processes.empty();
      }
    }
    if (abandoned) forget_if_abandoned(m_job);
  }
  m_stdout.reset();
  m_stderr.reset();
  m_slot.reset();
  m_job.reset();
}

std::expected<ConversionProcessGuard, SpawnFailure> spawn_conversion_process(const platform::SpawnOptions& command,
                                                                             std::string_view label,
                                                                             std::optional<std::string_view> id) {
  if (!id) {
    auto spawned = spawn_isolated(command);
    if (!spawned) return std::unexpected(SpawnFailure{spawned.error(), true});
    auto slot = std::make_shared<ConversionProcessSlot>(std::move(spawned->child));
    return ConversionProcessGuard(std::move(spawned->out), std::move(spawned->err), std::move(slot), nullptr);
  }
  auto job = find_conversion_job(label, *id);
  if (!job) return std::unexpected(SpawnFailure{job.error(), false});
  // The start happens under the job lock, so a cancel either sees this child or comes first.
  auto state = (*job)->lock();
  if (!state) return std::unexpected(SpawnFailure{state.error(), false});
  if ((*state)->cancelled) return std::unexpected(SpawnFailure{std::string(kConversionCancelled), false});
  auto spawned = spawn_isolated(command);
  if (!spawned) return std::unexpected(SpawnFailure{spawned.error(), true});
  auto slot = std::make_shared<ConversionProcessSlot>(std::move(spawned->child));
  (*state)->processes.push_back(slot);
  return ConversionProcessGuard(std::move(spawned->out), std::move(spawned->err), std::move(slot), *job);
}

std::expected<ConversionProcessOutput, std::string> wait_with_readers(ConversionProcessGuard guard,
                                                                      platform::PipeReader* extra,
                                                                      platform::PipeReader::Result* extra_result) {
  std::optional<platform::PipeReader> reader;
  if (guard.m_stdout) {
    try {
      reader.emplace(std::move(guard.m_stdout), kStdoutChunk);
    } catch (const std::system_error&) {
      return std::unexpected(std::string("Conversion stdout reader failed"));
    }
  }

  // 1. The exit, seen without reaping.
  platform::ExitStatus status;
  for (;;) {
    int pidfd = -1;
    {
      auto slot = guard.m_slot->lock();
      if (!slot) return std::unexpected(slot.error());
      if (!**slot) return std::unexpected(std::string("Missing conversion process"));
      auto exited = (**slot)->try_wait();
      if (!exited) return std::unexpected(exited.error());
      if (*exited) {
        status = **exited;
        break;
      }
      pidfd = (**slot)->pidfd();
    }
    // The child stays in its slot while this thread sleeps, and nobody but this guard takes
    // it out, so its pidfd stays valid.
    platform::wait_for_exit_signal(pidfd, kPoll);
  }

  // 2. Every reader to its end. The unreaped child keeps its group alive, so a cancel can
  // still end a grandchild that holds a pipe open. A cancelled run answers in bounded time
  // even when a pipe stays open.
  std::vector<platform::PipeReader*> readers;
  if (reader) readers.push_back(&*reader);
  if (extra) readers.push_back(extra);
  pid_t child_pid = -1;
  {
    auto slot = guard.m_slot->lock();
    if (slot && **slot) child_pid = (**slot)->pid();
  }
  bool readers_ended = wait_for_readers(readers, guard.m_job, child_pid);
  platform::PipeReader::Result out;
  if (readers_ended) {
    if (reader) out = reader->join();
    if (extra) {
      auto joined = extra->join();
      if (extra_result) *extra_result = std::move(joined);
    }
  }

  // 3. Reap and empty the slot.
  {
    auto slot = guard.m_slot->lock();
    if (!slot) return std::unexpected(slot.error());
    if (**slot) {
      (**slot)->reap();
      (*slot)->reset();
    }
  }
  // Readers given up on belong to a cancelled job: step 4 answers for them.
  if (readers_ended && out.failed) return std::unexpected(std::string("Conversion stdout reader failed"));
  if (readers_ended && out.error) return std::unexpected(*out.error);

  // 4. Unlist the slot before looking at the flag, so a cancelled job never keeps a
  // finished child listed.
  if (guard.m_job) {
    bool cancelled = false;
    bool abandoned = false;
    {
      auto job = guard.m_job->lock();
      if (!job) return std::unexpected(job.error());
      remove_slot(**job, guard.m_slot);
      cancelled = (*job)->cancelled;
      abandoned = (*job)->abandoned && (*job)->processes.empty();
    }
    if (abandoned) forget_if_abandoned(guard.m_job);
    if (cancelled) return std::unexpected(std::string(kConversionCancelled));
  }
  return ConversionProcessOutput{status.value(), std::move(out.bytes)};
}

std::expected<ConversionProcessOutput, std::string> wait_conversion_process(ConversionProcessGuard guard) {
  return wait_with_readers(std::move(guard), nullptr, nullptr);
}

std::expected<ToolProcessOutput, std::string> wait_conversion_blocking(
    ConversionProcessGuard guard, std::optional<platform::PipeReader> stderr_reader) {
  platform::PipeReader::Result err;
  auto waited = wait_with_readers(std::move(guard), stderr_reader ? &*stderr_reader : nullptr, &err);
  // A failed wait released the guard (ending the tree) before this join; a reader still held
  // open by a process outside the tree is left to end alone.
  if (stderr_reader && stderr_reader->wait_until(std::chrono::steady_clock::now() + kCancelledReaderLimit)) {
    auto rest = stderr_reader->join();
    if (!rest.bytes.empty() || rest.failed) err = std::move(rest);
  }
  if (!waited) return std::unexpected(waited.error());
  return ToolProcessOutput{waited->status, std::move(waited->stdout_bytes),
                           err.failed ? std::string() : std::move(err.bytes)};
}

std::expected<void, std::string> kill_process_tree(platform::Child& child) { return child.kill_tree(); }

}  // namespace vxl::conversion_jobs
