#pragma once
// Runs of a tool that serve checks and probes, not conversions: nothing is registered under a
// conversion and nothing can be cancelled, but every run has a time limit, so a hung tool
// never holds its caller (the main thread, for the tool checks) for long.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

inline constexpr std::size_t kCaptureCap = 65536;
// Bound of the run-and-collect runs of the synchronous tool checks.
inline constexpr std::chrono::milliseconds kToolCheckLimit{30000};

struct Collected {
  platform::ExitStatus status;
  std::string out;
  std::string err;
};

struct RunFailure {
  enum class Kind { Spawn, TimedOut, TooMuchOutput } kind;
  std::string text;  // the system's for Spawn, else "timed out" or "produced too much output"
};

// Starts the program with both outputs piped and collects them whole, each up to kCaptureCap
// (a version or a check answers in a few lines). At the time limit, or when an output passes
// its cap, the tree is ended and the run answers TimedOut or TooMuchOutput.
[[nodiscard]] Result<Collected, RunFailure> run_and_collect(platform::SpawnOptions command,
                                                            std::chrono::milliseconds limit);

// Output captured in two anonymous files, a cap of 65,536 bytes per file while running,
// a 20 ms poll. Answers the first non-blank line of standard output, or one of "timed out",
// "produced too much output", "exited with {}: {}", "produced no output".
[[nodiscard]] Result<std::string> run_tool_with_limits(platform::SpawnOptions& command, std::chrono::nanoseconds limit);
// Rewinds a capture file and reads at most 65,536 bytes of it back, decoded lossily.
[[nodiscard]] Result<std::string> read_captured_output(int fd);
// "-version" for "ffmpeg", "--headless --version" for "libreoffice", else "--version".
[[nodiscard]] Result<std::string> run_tool_version_probe(std::string_view tool_id, const std::string& program,
                                                         std::chrono::nanoseconds limit = std::chrono::seconds(90));
// The first line of the program's standard output, untrimmed. A failed run is said with the
// last few different lines of its standard error (summarize_tool_errors).
[[nodiscard]] Result<std::string> run_tool_version(const std::string& program, const std::vector<std::string>& args,
                                                   std::chrono::milliseconds limit = kToolCheckLimit);

// "Some(n)", or "None" when a signal ended the child.
std::string exit_code_text(const platform::ExitStatus& status);
// The text up to the first "\n", one "\r" before it removed.
std::string first_line(std::string_view text);

}  // namespace vxl::conversion_jobs
