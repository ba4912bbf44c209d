#pragma once
// Children started for a conversion. A ConversionProcessGuard is the single owner of one
// child; with a conversion id the child is also listed in its job, where a cancel finds it.
// Waiting drains standard output on a thread of its own, sees the exit on the child's pidfd
// (polled every 20 ms with the slot lock released in between, so a cancel can step in), keeps
// the exited child unreaped until every output reader has finished, and only then reaps it
// and removes it from the job. Releasing a guard whose child is still in its slot ends the
// child's whole tree.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "conversion_jobs/registry.hpp"
#include "platform/pipe_reader.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

// How long a cancelled run still waits for its output pipes after its child exited, before it
// answers "Conversion cancelled" without them (a process that left the tree may hold them).
inline constexpr std::chrono::milliseconds kCancelledReaderLimit{2000};

// The most a conversion child may write to its standard output. Every tool writes its result
// into a file and says little on standard output, and what it says travels to the page as one
// answer: a child that writes more has gone wrong, so its tree is ended at once rather than
// its output held in memory, and the run fails with stdout_over_limit_sentence.
inline constexpr std::size_t kStdoutLimit = std::size_t{4} << 20;

// "<who> wrote more than 4 MiB to its standard output and was stopped"
std::string stdout_over_limit_sentence(std::string_view who);

struct ConversionProcessOutput {
  int status = 0;  // exit code, or 128 plus the signal that ended the child
  std::string stdout_bytes;
  int signal = 0;  // the signal that ended the child; 0 for an exit
  // Standard output passed kStdoutLimit: the tree was ended and stdout_bytes is its start.
  bool stdout_over_limit = false;
};

struct ToolProcessOutput {
  int status = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;  // what the standard-error reader kept
  int signal = 0;
  bool stdout_over_limit = false;
};

// A time limit for a wait: at the deadline the child's whole tree is ended, after which its
// exit and its pipes get `after_kill` more before the wait stops waiting for them.
struct ConversionTimeLimit {
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds after_kill{2000};
};

// How a wait ended. A child that did not exit even after its tree was ended has no status
// (it stays in the slot, where the guard hands it to the reaper); readers given up on were
// not joined and go on alone until their pipe ends.
struct ConversionWaitEnd {
  std::optional<platform::ExitStatus> status;
  bool timed_out = false;
  bool readers_ended = false;
};

// Why a start failed: the job refused it (unknown, cancelled, poisoned) or the system did.
struct SpawnFailure {
  std::string text;
  bool system_refused = false;
};

class ConversionProcessGuard {
 public:
  ConversionProcessGuard(platform::UniqueFd out, platform::UniqueFd err, std::shared_ptr<ConversionProcessSlot> slot,
                         std::shared_ptr<ConversionJob> job);
  ConversionProcessGuard(ConversionProcessGuard&& other) noexcept = default;
  ConversionProcessGuard(const ConversionProcessGuard&) = delete;
  ConversionProcessGuard& operator=(const ConversionProcessGuard&) = delete;
  ConversionProcessGuard& operator=(ConversionProcessGuard&&) = delete;
  // Ends a child still in the slot (tree, bounded wait, reap) and unlists the slot.
  ~ConversionProcessGuard();

  platform::UniqueFd take_stdout() { return std::move(m_stdout); }
  platform::UniqueFd take_stderr() { return std::move(m_stderr); }
  const std::shared_ptr<ConversionProcessSlot>& slot() const { return m_slot; }

 private:
  friend Result<ConversionProcessOutput> wait_with_readers(ConversionProcessGuard guard, platform::PipeReader* extra,
                                                           platform::PipeReader::Result* extra_result);
  friend Result<ConversionWaitEnd> wait_conversion_child(const ConversionProcessGuard& guard,
                                                         std::span<platform::PipeReader* const> readers,
                                                         std::optional<ConversionTimeLimit> limit);
  void release();

  platform::UniqueFd m_stdout;
  platform::UniqueFd m_stderr;
  std::shared_ptr<ConversionProcessSlot> m_slot;
  std::shared_ptr<ConversionJob> m_job;
};

// Every conversion child runs without a network of its own and within the memory limit of a
// tool (platform/resource_limits.hpp) unless its command sets one. Where the system refuses
// the namespace the child runs all the same, and the log says so once per program run.
[[nodiscard]] Result<platform::Spawned> spawn_without_network(platform::SpawnOptions command);

// Standard input is always /dev/null; the rest of the command is the caller's. An argument
// naming a FIFO, a device or a socket is refused before anything starts
// ("<path> is not a regular file", platform/source_files.hpp).
[[nodiscard]] Result<ConversionProcessGuard, SpawnFailure> spawn_conversion_process(
    const platform::SpawnOptions& command, std::string_view label, std::optional<std::string_view> id);

// Starts a child for the conversion otherwise than by spawning a program: `start` runs under
// the job lock, as a spawn does, and answers the started child with the read ends of its pipes.
using ProcessStarter = std::function<Result<platform::Spawned>()>;
[[nodiscard]] Result<ConversionProcessGuard, SpawnFailure> start_conversion_process(const ProcessStarter& start,
                                                                                    std::string_view label,
                                                                                    std::optional<std::string_view> id);

[[nodiscard]] Result<ConversionProcessOutput> wait_conversion_process(ConversionProcessGuard guard);

// The tool runner's wait: its standard-error reader is joined before the child is reaped, so
// a grandchild holding that pipe can still be ended through the child's group.
[[nodiscard]] Result<ToolProcessOutput> wait_conversion_blocking(ConversionProcessGuard guard,
                                                                 std::optional<platform::PipeReader> stderr_reader);

// The one wait for a conversion child: its exit, seen without reaping; every reader to its
// end (the unreaped child keeps its group alive, so a cancel can still end a grandchild that
// holds a pipe); then the reap. Once the job is cancelled, readers still open get
// kCancelledReaderLimit; with a limit, the tree is ended at its deadline. The slot stays
// listed in the job: the caller unlists it (or the guard does when it goes).
[[nodiscard]] Result<ConversionWaitEnd> wait_conversion_child(const ConversionProcessGuard& guard,
                                                              std::span<platform::PipeReader* const> readers,
                                                              std::optional<ConversionTimeLimit> limit);

[[nodiscard]] Result<void> kill_process_tree(platform::Child& child);

// The reader of a conversion child's standard output: it keeps at most kStdoutLimit bytes and,
// at the read that passes them, ends the child's tree. Throws std::system_error when the
// system refuses a thread.
[[nodiscard]] platform::PipeReader read_conversion_stdout(const ConversionProcessGuard& guard, platform::UniqueFd pipe);

// The same wait with an optional further reader joined before the reap (its result is
// stored in extra_result).
[[nodiscard]] Result<ConversionProcessOutput> wait_with_readers(ConversionProcessGuard guard,
                                                                platform::PipeReader* extra,
                                                                platform::PipeReader::Result* extra_result);

}  // namespace vxl::conversion_jobs
