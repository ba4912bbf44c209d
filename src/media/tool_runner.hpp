#pragma once
// The one thing media code needs from the process layer: run a program with an argument list,
// feed its standard error to a sink as it arrives, and answer how it ended. Standard input and
// standard output are the null device; the argument list is passed as a vector, never through a
// shell. The process layer provides the real runner; tests use fakes where no child is needed.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "platform/result.hpp"

namespace vxl::media {

// How a child ended: the process layer's one exit type. A child killed by a signal has no
// exit code and is never a success; where a message needs a number it reports 128 + the
// signal, as shells do.
using ExitStatus = platform::ExitStatus;

// Receives the child's standard error in the pieces the pipe delivers (any split, also inside
// a UTF-8 character).
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void append(std::string_view bytes) = 0;
};

struct ToolRun {
  std::string program;
  std::vector<std::string> args;
  // When set, the child (and its process group) is ended once this much time has passed.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct ToolRunFailure {
  enum class Stage {
    start,   // the program could not be started (message: the system's text)
    wait,    // asking whether the child ended failed; the child has been ended
    read,    // reading its standard error failed (message: the system's text)
    reader,  // the reader thread itself was lost
  };
  Stage stage = Stage::start;
  std::string message;
};

struct ToolRunOutcome {
  ExitStatus status;
  bool timed_out = false;  // the time limit ended the child; status is then its signal
};

// Blocks until the child has ended and its standard error reached its end (or the limit).
using ToolRunner = std::function<Result<ToolRunOutcome, ToolRunFailure>(const ToolRun&, OutputSink& stderr_sink)>;

}  // namespace vxl::media
