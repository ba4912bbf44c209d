#include "conversion_jobs/processes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "platform/resource_limits.hpp"
#include "platform/source_files.hpp"
#include "shell/log.hpp"
#include "platform/result.hpp"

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

using Clock = std::chrono::steady_clock;

// Ends the child's tree at the limit; a failure is logged, and the wait's give-up after the
// kill still bounds it.
void end_tree_at_limit(platform::Child& child) {
  if (auto ended = child.kill_tree(); !ended)
    shell::logger("app_lib::conversion_jobs")
        ->warn("Couldn't end conversion process {} at its time limit: {}", child.pid(), ended.error());
}

// Waits for the output readers of an exited child. They end when every holder of the pipes
// has closed them, which a descendant that left the tree (setsid after its parent died) may
// never do: once the job is cancelled, they get kCancelledReaderLimit, and once the tree was
// ended at its limit, the limit's after_kill; then the wait gives up on them (they go on
// alone and end with the pipe). Answers whether they ended.
bool wait_for_readers(std::span<platform::PipeReader* const> readers, const ConversionProcessGuard& guard,
                      const std::shared_ptr<ConversionJob>& job, const std::optional<ConversionTimeLimit>& limit,
                      bool& timed_out) {
  pid_t child_pid = -1;
  {
    auto slot = guard.slot()->lock();
    if (slot && **slot) child_pid = (**slot)->pid();
  }
  std::optional<Clock::time_point> give_up;
  if (timed_out) give_up = Clock::now() + limit->after_kill;
  bool cancelled = false;
  for (;;) {
    bool ended = true;
    for (auto* reader : readers) {
      auto until = Clock::now() + kPoll;
      if (limit && !timed_out) until = std::min(until, limit->deadline);
      if (!reader->wait_until(until)) ended = false;
    }
    if (ended) return true;
    auto now = Clock::now();
    if (limit && !timed_out && now >= limit->deadline) {
      // A descendant holding the pipes past the limit is ended with the group.
      auto slot = guard.slot()->lock();
      if (slot && **slot) end_tree_at_limit(***slot);
      timed_out = true;
      give_up = std::min(give_up.value_or(Clock::time_point::max()), now + limit->after_kill);
    }
    if (!cancelled && job_cancelled(job)) {
      cancelled = true;
      give_up = std::min(give_up.value_or(Clock::time_point::max()), now + kCancelledReaderLimit);
    }
    if (give_up && now >= *give_up) {
      if (cancelled)
        shell::logger("app_lib::conversion_jobs")
            ->warn(
                "Cancelled conversion process {} ended, but a process outside its tree (one that left its "
                "process group or session) still holds its output open and could not be ended; no longer "
                "waiting for it",
                child_pid);
      return false;
    }
  }
}

}  // namespace

std::string stdout_over_limit_sentence(std::string_view who) {
  return fmt::format("{} wrote more than {} MiB to its standard output and was stopped", who, kStdoutLimit >> 20);
}

platform::PipeReader read_conversion_stdout(const ConversionProcessGuard& guard, platform::UniqueFd pipe) {
  platform::PipeReader::Sink sink;
  // On the reader thread: the slot lock is the one a cancel takes to end the same tree.
  sink.on_limit = [slot = guard.slot()] {
    auto held = slot->lock();
    if (!held || !**held) return;
    if (auto ended = (**held)->kill_tree(); !ended)
      shell::logger("app_lib::conversion_jobs")
          ->warn("Couldn't end conversion process {} past its output limit: {}", (**held)->pid(), ended.error());
  };
  return platform::PipeReader(std::move(pipe), kStdoutChunk, kStdoutLimit, std::move(sink));
}

Result<platform::Spawned> spawn_without_network(platform::SpawnOptions command) {
  command.isolate_network = true;
  if (command.limits.data_bytes == 0) command.limits.data_bytes = platform::tool_memory_limit();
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

Result<ConversionProcessGuard, SpawnFailure> spawn_conversion_process(const platform::SpawnOptions& command,
                                                                      std::string_view label,
                                                                      std::optional<std::string_view> id) {
  // Refused before the job is consulted and before anything starts.
  if (auto regular = platform::refuse_special_files(command.args, command.cwd); !regular)
    return std::unexpected(SpawnFailure{regular.error(), false});
  return start_conversion_process([&] { return spawn_without_network(command); }, label, id);
}

Result<ConversionProcessGuard, SpawnFailure> start_conversion_process(const ProcessStarter& start,
                                                                      std::string_view label,
                                                                      std::optional<std::string_view> id) {
  if (!id) {
    auto spawned = start();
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
  auto spawned = start();
  if (!spawned) return std::unexpected(SpawnFailure{spawned.error(), true});
  auto slot = std::make_shared<ConversionProcessSlot>(std::move(spawned->child));
  (*state)->processes.push_back(slot);
  return ConversionProcessGuard(std::move(spawned->out), std::move(spawned->err), std::move(slot), *job);
}

Result<ConversionProcessOutput> wait_with_readers(ConversionProcessGuard guard, platform::PipeReader* extra,
                                                  platform::PipeReader::Result* extra_result) {
  std::optional<platform::PipeReader> reader;
  if (guard.m_stdout) {
    try {
      reader.emplace(read_conversion_stdout(guard, std::move(guard.m_stdout)));
    } catch (const std::system_error&) {
      return std::unexpected(std::string("Conversion stdout reader failed"));
    }
  }

  std::vector<platform::PipeReader*> readers;
  if (reader) readers.push_back(&*reader);
  if (extra) readers.push_back(extra);
  auto waited = VXL_TRY(wait_conversion_child(guard, readers, std::nullopt));
  bool readers_ended = waited.readers_ended;
  platform::PipeReader::Result out;
  if (readers_ended) {
    if (reader) out = reader->join();
    if (extra) {
      auto joined = extra->join();
      if (extra_result) *extra_result = std::move(joined);
    }
  }
  // Readers given up on belong to a cancelled job: the flag below answers for them.
  if (readers_ended && out.failed) return std::unexpected(std::string("Conversion stdout reader failed"));
  if (readers_ended && out.error) return std::unexpected(*out.error);

  // Unlist the slot before looking at the flag, so a cancelled job never keeps a finished
  // child listed.
  if (guard.m_job) {
    bool cancelled = false;
    bool abandoned = false;
    {
      auto job = VXL_TRY(guard.m_job->lock());
      remove_slot(*job, guard.m_slot);
      cancelled = (job)->cancelled;
      abandoned = (job)->abandoned && (job)->processes.empty();
    }
    if (abandoned) forget_if_abandoned(guard.m_job);
    if (cancelled) return std::unexpected(std::string(kConversionCancelled));
  }
  return ConversionProcessOutput{waited.status->value(), std::move(out.bytes), waited.status->signal, out.over_limit};
}

Result<ConversionWaitEnd> wait_conversion_child(const ConversionProcessGuard& guard,
                                                std::span<platform::PipeReader* const> readers,
                                                std::optional<ConversionTimeLimit> limit) {
  ConversionWaitEnd end;
  // 1. The exit, seen without reaping.
  for (;;) {
    int pidfd = -1;
    {
      auto slot = VXL_TRY(guard.m_slot->lock());
      if (!*slot) return std::unexpected(std::string("Missing conversion process"));
      auto exited = VXL_TRY((*slot)->try_wait());
      if (exited) {
        end.status = *exited;
        break;
      }
      if (limit) {
        auto now = Clock::now();
        if (!end.timed_out && now >= limit->deadline) {
          end_tree_at_limit(**slot);
          end.timed_out = true;
        } else if (end.timed_out && now >= limit->deadline + limit->after_kill) {
          break;  // stuck in the kernel: the guard hands it to the reaper
        }
      }
      pidfd = (*slot)->pidfd();
    }
    // The child stays in its slot while this thread sleeps, and nobody but this guard takes
    // it out, so its pidfd stays valid.
    platform::wait_for_exit_signal(pidfd, kPoll);
  }

  // 2. Every reader to its end. A cancelled run answers in bounded time even when a pipe
  // stays open.
  end.readers_ended = wait_for_readers(readers, guard, guard.m_job, limit, end.timed_out);

  // 3. Reap and empty the slot.
  if (end.status) {
    auto slot = VXL_TRY(guard.m_slot->lock());
    if (*slot) {
      (*slot)->reap();
      (slot)->reset();
    }
  }
  return end;
}

Result<ConversionProcessOutput> wait_conversion_process(ConversionProcessGuard guard) {
  return wait_with_readers(std::move(guard), nullptr, nullptr);
}

Result<ToolProcessOutput> wait_conversion_blocking(ConversionProcessGuard guard,
                                                   std::optional<platform::PipeReader> stderr_reader) {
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
                           err.failed ? std::string() : std::move(err.bytes), waited->signal,
                           waited->stdout_over_limit};
}

Result<void> kill_process_tree(platform::Child& child) { return child.kill_tree(); }

}  // namespace vxl::conversion_jobs
