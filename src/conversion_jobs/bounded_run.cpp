/*
 * Runs a tool to its end under a time limit and an output cap, and reduces what it wrote to a
 * short answer or a one-sentence error. There are two routes: run_and_collect takes both outputs
 * through pipes and leaves the exit status to its caller, while run_tool_with_limits sends them to
 * nameless temporary files and reads one back once the tool has ended. run_tool_version builds on
 * the first and run_tool_version_probe on the second, and they differ in how they treat blank
 * lines and word failures.
 */
#include "conversion_jobs/bounded_run.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "conversion_jobs/tool_errors.hpp"
#include "conversion_jobs/tool_location.hpp"
#include "platform/os_error.hpp"
#include "tool_install/tool_profiles.hpp"
#include "platform/process_run.hpp"
#include "platform/temp_dir.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

namespace {

// The file has no name once this returns, so its space is freed when the last descriptor closes
// and no path needs cleaning up. Any failure of the first open, not only a missing O_TMPFILE,
// leads to the named attempt, whose error is the one reported.
Result<platform::UniqueFd> anonymous_file() {
  std::string folder = platform::temp_dir();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return platform::UniqueFd(fd);
  // File systems without O_TMPFILE: a named file, unlinked at once.
  std::string pattern = folder + "/vxl-capture-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(platform::last_os_error_text());
  ::unlink(pattern.c_str());
  return platform::UniqueFd(fd);
}

// Lines split at "\n" with one "\r" before it removed; a final line break starts no line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and "b",
  // "a\n\n" gives "a" and an empty line, and empty text gives no lines at all.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string exit_code_text(const platform::ExitStatus& status) {
  return status.code ? fmt::format("Some({})", *status.code) : std::string("None");
}

std::string first_line(std::string_view text) {
  auto end = text.find('\n');
  // Without a "\n" the whole text is the line, and a "\r" at its end stays.
  if (end == std::string_view::npos) return std::string(text);
  auto line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

Result<Collected, RunFailure> run_and_collect(platform::SpawnOptions command, std::chrono::milliseconds limit) {
  command.out = platform::Output::pipe();
  command.err = platform::Output::pipe();
  // The command is moved into the run, so its output settings are replaced before this call.
  auto run = platform::run_process({.command = std::move(command), .time_limit = limit, .capture_limit = kCaptureCap});
  if (!run) return std::unexpected(RunFailure{RunFailure::Kind::Spawn, run.error().text});
  if (run->ending == platform::RunResult::Ending::TooMuchOutput)
    return std::unexpected(RunFailure{RunFailure::Kind::TooMuchOutput, "produced too much output"});
  if (run->ending != platform::RunResult::Ending::Exited)
    return std::unexpected(RunFailure{RunFailure::Kind::TimedOut, "timed out"});
  // An exit with a non-zero code, or by a signal, still counts as collected; callers must look at
  // the status themselves.
  return Collected{run->status, std::move(run->out), std::move(run->err)};
}

Result<std::string> read_captured_output(int fd) {
  // The tool's writes have moved the file offset that this descriptor shares, so a read without
  // the rewind would start after the output and find nothing.
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(platform::last_os_error_text());
  std::string bytes;
  char buffer[8192];
  while (bytes.size() < kCaptureCap) {
    // The second bound keeps the total at the cap: eight full reads of 8,192 bytes make 65,536,
    // and after shorter reads the last request shrinks to what is left.
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, kCaptureCap - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(platform::last_os_error_text());
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  // Decoded once as a whole, so a character split between two reads is not damaged; one cut by the
  // cap itself is.
  return platform::decode_utf8_lossy(bytes);
}

Result<std::string> run_tool_with_limits(platform::SpawnOptions& command, std::chrono::nanoseconds limit) {
  // A caller whose time is already used up gets the ordinary timeout answer, and no process is
  // started.
  if (limit.count() <= 0) return std::unexpected(std::string("timed out"));
  auto out = VXL_TRY(anonymous_file());
  auto err = VXL_TRY(anonymous_file());
  command.out = platform::Output::file(out.get());
  command.err = platform::Output::file(err.get());
  // The command is copied here because it still belongs to the caller. The limit is rounded up, so
  // 300 microseconds become 1 ms and not 0.
  auto run = platform::run_process({.command = command,
                                    .time_limit = std::chrono::ceil<std::chrono::milliseconds>(limit),
                                    .capture_limit = kCaptureCap});
  // The capture descriptors close with this call; the command must not keep naming them.
  command.out = platform::Output::null();
  command.err = platform::Output::null();
  if (!run) return std::unexpected(run.error().text);
  // The whole tree was ended: a helper the tool started must not live on past its limit.
  if (run->ending == platform::RunResult::Ending::TooMuchOutput)
    return std::unexpected(std::string("produced too much output"));
  if (run->ending == platform::RunResult::Ending::TimedOut) return std::unexpected(std::string("timed out"));
  // A child ended by a signal has no code, which compares unequal to 0, so it takes the error path
  // below and is reported as "None".
  if (run->status.code == 0) {
    auto text = VXL_TRY(read_captured_output(out.get()));
    for (auto line : split_lines(text)) {
      auto trimmed = platform::trim_white_space(line);
      if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::unexpected(std::string("produced no output"));
  }
  auto text = VXL_TRY(read_captured_output(err.get()));
  auto lines = split_lines(text);
  // Only the last line is kept: standard error of "loading\nbad option\n" with code 1 gives
  // "exited with Some(1): bad option". Silent tools leave the part after the colon empty.
  std::string last = lines.empty() ? std::string() : std::string(lines.back());
  return std::unexpected(fmt::format("exited with {}: {}", exit_code_text(run->status), last));
}

Result<std::string> run_tool_version_probe(std::string_view tool_id, const std::string& program,
                                           std::chrono::nanoseconds limit) {
  platform::SpawnOptions command{.program = program};
  // The tool's own profile decides the arguments; an id without a profile falls back to the common
  // flag.
  if (const auto* profile = tool_install::find_tool_profile(tool_id)) {
    command.args.assign(profile->version_args.begin(), profile->version_args.end());
  } else {
    command.args = {"--version"};
  }
  if (tool_id == "magick") command.env = configure_magick_command(program);
  return run_tool_with_limits(command, limit);
}

Result<std::string> run_tool_version(const std::string& program, const std::vector<std::string>& args,
                                     std::chrono::milliseconds limit) {
  platform::SpawnOptions command{.program = program, .args = args, .env = configure_magick_command(program)};
  auto collected = run_and_collect(std::move(command), limit);
  if (!collected) {
    // The text of a timeout or an overflow is worded to follow the program's name, as in "'pandoc'
    // timed out", while a spawn failure carries the system's text and needs a sentence around it.
    if (collected.error().kind != RunFailure::Kind::Spawn)
      return std::unexpected(fmt::format("'{}' {}", program, collected.error().text));
    return std::unexpected(fmt::format("Could not spawn '{}': {}", program, collected.error().text));
  }
  if (collected->status.code != 0) {
    // The last few different lines of its error output: a check's sentence reaches dialogs and
    // the page, and a failing tool may have written up to the whole capture.
    return std::unexpected(fmt::format("'{}' exited with non-zero code {}: {}", program,
                                       exit_code_text(collected->status),
                                       summarize_tool_errors(platform::decode_utf8_lossy(collected->err))));
  }
  // The decoded text is a temporary that lasts until the end of this statement; first_line returns
  // its own string, so the line stays valid.
  auto line = first_line(platform::decode_utf8_lossy(collected->out));
  // Only the first line counts, so output that begins with a line break is reported as empty,
  // whereas run_tool_with_limits would go on to the next non-blank line.
  if (line.empty()) return std::unexpected(fmt::format("'{}' produced empty output", program));
  return line;
}

}  // namespace vxl::conversion_jobs
