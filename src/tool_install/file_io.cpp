/*
 * Reads and replaces small files whole, and answers a few questions about paths and the process.
 * Errors become text where they occur, so callers get a sentence instead of an errno value. The
 * umask query is built on the whole-file read and falls back to a fixed value when that read or
 * its parsing fails.
 */
#include "tool_install/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/random_names.hpp"
#include "platform/staged_file.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

Result<std::string> read_whole_file(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(platform::last_os_error_text());
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any byte came; what was gathered so far stays valid.
      if (errno == EINTR) continue;
      return std::unexpected(platform::last_os_error_text());
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<void> replace_file(const std::string& final_path, std::string_view bytes) {
  auto folder = platform::parent_of(final_path);
  auto name = platform::file_name(final_path);
  if (!folder || !name) return std::unexpected(platform::os_error_text(EINVAL));
  // Staging in the target's own folder keeps the rename within one file system, where it is
  // atomic. The random part of the name is drawn again for each attempt.
  auto staged = platform::StagedFile::create(
      {.folder = std::string(*folder),
       .next_name = [&] { return fmt::format(".{}.{}.tmp", *name, platform::random_alnum(10)); },
       .attempts = 8,
       .mode = 0644});
  // A failure that carries no error number is told as EEXIST.
  if (!staged) return std::unexpected(platform::os_error_text(staged.error().error ? staged.error().error : EEXIST));
  if (auto written = staged->write(bytes); !written) return std::unexpected(platform::os_error_text(written.error()));
  if (auto committed = staged->commit(final_path); !committed)
    return std::unexpected(platform::os_error_text(committed.error()));
  return {};
}

mode_t process_umask() {
  auto status = read_whole_file("/proc/self/status");
  if (status) {
    auto at = status->find("Umask:");
    if (at != std::string::npos) {
      // The 6 skips "Umask:", and %o reads octal: "0027" gives 027, which is 23 in decimal.
      unsigned value = 0;
      if (std::sscanf(status->c_str() + at + 6, "%o", &value) == 1) return static_cast<mode_t>(value & 0777);
    }
  }
  return 022;
}

bool path_exists(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself, so a dangling link still counts as existing here, though
  // regular_file_exists answers false for it.
  return ::lstat(path.c_str(), &info) == 0;
}

bool regular_file_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> tools_folder() {
  auto home = platform::home_dir();
  if (!home) return std::nullopt;
  return platform::join_path(*home, ".vextrel");
}

}  // namespace vxl::tool_install
