#include "conversion_jobs/processes.hpp"

#include <algorithm>
#include <system_error>

namespace vxl::conversion_jobs {

namespace {

constexpr std::chrono::milliseconds kPoll{20};
constexpr std::size_t kStdoutChunk = 64 * 1024;

void remove_slot(JobState& job, const std::shared_ptr<ConversionProcessSlot>& slot) {
  std::erase_if(job.processes, [&](const auto& listed) { return listed == slot; });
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
    auto spawned = platform::spawn(command);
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
  auto spawned = platform::spawn(command);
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
  // still end a grandchild that holds a pipe open.
  platform::PipeReader::Result out;
  if (reader) out = reader->join();
  if (extra) {
    auto joined = extra->join();
    if (extra_result) *extra_result = std::move(joined);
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
  if (out.failed) return std::unexpected(std::string("Conversion stdout reader failed"));
  if (out.error) return std::unexpected(*out.error);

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
  // A failed wait released the guard (ending the tree) before this join.
  if (stderr_reader) {
    auto rest = stderr_reader->join();
    if (!rest.bytes.empty() || rest.failed) err = std::move(rest);
  }
  if (!waited) return std::unexpected(waited.error());
  return ToolProcessOutput{waited->status, std::move(waited->stdout_bytes),
                           err.failed ? std::string() : std::move(err.bytes)};
}

std::expected<void, std::string> kill_process_tree(platform::Child& child) { return child.kill_tree(); }

}  // namespace vxl::conversion_jobs
