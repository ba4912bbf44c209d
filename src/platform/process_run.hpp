#pragma once
// One run of a program from start to end, the path every bounded run in the program takes:
// the tool checks, the version probes and the media runs. The child is started by spawn()
// (its own process group, standard input from /dev/null), its exit is seen on the pidfd,
// piped output is read on threads of their own so the child never stalls on a full pipe,
// and the whole run stays within its budget: at the time limit, or when a capture file grows
// past its cap, the child's tree is ended. The child is reaped only after its readers are
// done, so a grandchild still holding a pipe can be ended through the group.
//
// Conversions wait differently (their child sits in a job slot where a cancel finds it) but
// start through spawn() and wait on the pidfd the same way.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "platform/result.hpp"

namespace vxl::platform {

struct RunOptions {
  // What to start; out and err say where each stream goes (Output::pipe() to read it here).
  SpawnOptions command{};
  // Each piped stream is collected whole into the result, or, when its action is set, handed
  // to the action as it arrives (on a reader thread, never after run_process has answered)
  // and not kept.
  std::function<void(std::string_view)> on_stdout{};
  std::function<void(std::string_view)> on_stderr{};
  std::optional<std::chrono::milliseconds> time_limit{};
  // A capture larger than this ends the run (TooMuchOutput): an Output::file capture, or a pipe
  // collected whole, which is read no further than this.
  std::optional<std::size_t> capture_limit{};
  // After the tree was ended, how long a pipe held by a descendant out of reach may keep the
  // reading going before it is given up.
  std::chrono::milliseconds drain_after_kill{0};
};

struct RunResult {
  enum class Ending { Exited, TimedOut, TooMuchOutput };
  ExitStatus status;  // for an ended run, the signal that ended it (SIGKILL when not seen)
  Ending ending = Ending::Exited;
  std::string out;  // collected piped output; empty for a stream with an action
  std::string err;
};

struct RunFailure {
  enum class Stage {
    Start,   // the program could not be started (text: the system's)
    Wait,    // asking whether the child ended failed; the child has been ended
    Read,    // reading a pipe failed (text: the system's)
    Reader,  // a reader thread was lost
  };
  Stage stage = Stage::Start;
  std::string text;
};

[[nodiscard]] Result<RunResult, RunFailure> run_process(RunOptions options);

}  // namespace vxl::platform
