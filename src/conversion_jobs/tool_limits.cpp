#include "conversion_jobs/tool_limits.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <vector>

#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

namespace {

constexpr std::uint64_t kMinute = 60;
constexpr std::uint64_t kHour = 60 * kMinute;

std::uint64_t cpu_seconds_for(std::string_view tool) {
  if (tool == "ffmpeg") return 48 * kHour;
  if (tool == "pandoc") return 15 * kMinute;  // and each TeX run it starts
  if (tool == "libreoffice") return 30 * kMinute;
  return kHour;  // ImageMagick and any other tool
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// What tools print when an allocation fails: FFmpeg's errno text, ImageMagick's exception,
// GHC's runtime, the C++ runtime and GLib.
bool says_out_of_memory(std::string_view errors) {
  static constexpr std::array<std::string_view, 6> kWords = {"cannot allocate memory",   "out of memory",
                                                             "memory allocation failed", "bad_alloc",
                                                             "failed to allocate",       "heap exhausted"};
  auto text = lower(errors);
  return std::any_of(kWords.begin(), kWords.end(),
                     [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

std::string duration_text(std::uint64_t seconds) {
  if (seconds >= 2 * kHour) return fmt::format("{} hours", seconds / kHour);
  return fmt::format("{} minutes", seconds / kMinute);
}

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// "512 MiB", "8 GiB", "1.5 GiB": one decimal where the figure is not whole.
std::string size_text(std::uint64_t bytes) {
  bool large = bytes >= kGiB;
  auto text = fmt::format("{:.1f}", static_cast<double>(bytes) / static_cast<double>(large ? kGiB : kMiB));
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text + (large ? " GiB" : " MiB");
}

std::string_view tool_name(std::string_view tool) {
  if (tool == "pandoc") return "Pandoc";
  if (tool == "libreoffice") return "LibreOffice";
  if (tool == "ffmpeg") return "FFmpeg";
  if (tool == "magick") return "ImageMagick";
  return tool;
}

// The data a file's extents hold, walked by SEEK_DATA and SEEK_HOLE. A file system that cannot
// tell (or a file of very many extents) counts as holding all it declares.
std::uint64_t held_by(int fd, const struct stat& info) {
  auto declared = static_cast<std::uint64_t>(info.st_size);
  // Blocks cover the size: no hole worth walking (a compressing file system may report fewer).
  if (static_cast<std::uint64_t>(info.st_blocks) * 512 >= declared / 8) return declared;
  constexpr int kMostExtents = 4096;
  std::uint64_t held = 0;
  off_t at = 0;
  for (int extent = 0; extent < kMostExtents; ++extent) {
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) return errno == ENXIO ? held : declared;
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) return declared;
    held += static_cast<std::uint64_t>(hole - data);
    if (static_cast<std::uint64_t>(hole) >= declared) return held;
    at = hole;
  }
  return declared;
}

// The absolute paths a run may read: plain arguments and FFmpeg's inputs.
std::vector<std::string> read_paths(std::span<const std::string> args) {
  std::vector<std::string> paths;
  for (std::string_view arg : args) {
    if (arg.starts_with("file:")) arg.remove_prefix(5);
    if (arg.starts_with('/')) paths.emplace_back(arg);
  }
  return paths;
}

}  // namespace

std::uint64_t tool_input_limit(std::string_view tool) {
  if (tool == "pandoc") return 512 * kMiB;
  if (tool == "libreoffice") return 2 * kGiB;
  return 0;
}

bool declares_more_than_it_holds(const HeldBytes& bytes) {
  return bytes.declared > 64 * kMiB && bytes.held < bytes.declared / 8;
}

Result<void> check_tool_inputs(std::string_view tool, std::span<const std::string> args) {
  const auto limit = tool_input_limit(tool);
  for (const auto& path : read_paths(args)) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    auto declared = static_cast<std::uint64_t>(info.st_size);
    if (limit > 0 && declared > limit)
      return std::unexpected(fmt::format("{} is {}, more than the {} that {} reads", path, size_text(declared),
                                         size_text(limit), tool_name(tool)));
    if (!declares_more_than_it_holds({declared, 0})) continue;
    // Opened without waiting, in case the name was swapped for a FIFO since.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    HeldBytes bytes{static_cast<std::uint64_t>(info.st_size), held_by(fd.get(), info)};
    if (declares_more_than_it_holds(bytes))
      return std::unexpected(fmt::format("{} declares {} but holds only {} of data: it is not a whole file", path,
                                         size_text(bytes.declared), size_text(bytes.held)));
  }
  return {};
}

platform::ResourceLimits tool_run_limits(std::string_view tool) {
  return {.data_bytes = platform::tool_memory_limit(), .cpu_seconds = cpu_seconds_for(tool)};
}

std::optional<std::string> limit_failure(std::string_view tool, const platform::ResourceLimits& limits, int signal,
                                         std::string_view errors) {
  if (limits.cpu_seconds > 0 && signal == SIGXCPU)
    return fmt::format("{} was stopped after {} of processor time, the most one conversion tool may take", tool,
                       duration_text(limits.cpu_seconds));
  if (limits.data_bytes > 0 && says_out_of_memory(errors))
    return fmt::format("{} ran out of memory: one conversion tool may use at most {:.1f} GiB on this computer", tool,
                       static_cast<double>(limits.data_bytes) / static_cast<double>(std::uint64_t{1} << 30));
  return std::nullopt;
}

}  // namespace vxl::conversion_jobs
