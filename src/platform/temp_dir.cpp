/*
 * Sets up the program's private temporary folder and later clears it of what ended runs left
 * there. ensure_private_temp_dir creates or reuses the folder, checks it, and only then exports it
 * and stores it in g_temp_dir, which temp_dir prefers over the environment.
 * remove_stale_temp_entries picks entries by name prefix or through the three is_... tests, which
 * read a process id from a name or a mark file and ask whether that process has ended.
 */
#include "platform/temp_dir.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/process_tree.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::platform {

namespace {

// Empty until ensure_private_temp_dir has succeeded; it is read and written without a lock, so it
// has to be set before other threads start.
std::string g_temp_dir;

// The order matters: lstat does not follow a link, so a link fails the folder test, and the owner
// is known before the mode is changed. A mode of 0755 has the bits 055 for others and is reduced
// to 0700.
Result<void> check_private(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0)
    return std::unexpected(fmt::format("Couldn’t inspect the temporary folder {}: {}", path, os_error_message(errno)));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("The temporary folder {} is not a folder", path));
  if (st.st_uid != getuid())
    return std::unexpected(fmt::format("The temporary folder {} belongs to another user", path));
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
    return std::unexpected(fmt::format("Couldn’t protect the temporary folder {}: {}", path, os_error_message(errno)));
  return {};
}

}  // namespace

Result<std::string> ensure_private_temp_dir() {
  std::string name = fmt::format("vextrel-{}", getuid());
  const char* tmpdir = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, because its meaning would change with the working directory.
  std::string base = (tmpdir && *tmpdir == '/') ? tmpdir : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();

  std::string path;
  // Already exported by an earlier start of ours (a restart, a child): reuse, never nest.
  auto slash = base.rfind('/');
  // The base begins with a slash, so rfind finds one. For user 1000, "/tmp/vextrel-1000/" loses
  // its last slash, ends in the name and is reused, while "/tmp" gives "/tmp/vextrel-1000".
  if (base.substr(slash + 1) == name) {
    path = base;
  } else {
    path = (base == "/" ? "" : base) + "/" + name;
  }
  // EEXIST is no failure here: check_private decides whether what is there can be used.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("Couldn’t create the temporary folder {}: {}", path, os_error_message(errno)));
  VXL_TRY(check_private(path));
  setenv("TMPDIR", path.c_str(), 1);
  g_temp_dir = path;
  return path;
}

std::string temp_dir() {
  if (!g_temp_dir.empty()) return g_temp_dir;
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir && *tmpdir == '/') {
    std::string path = tmpdir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  return "/tmp";
}

bool is_stale_media_socket(std::string_view name) {
  constexpr std::string_view prefix = "media-", suffix = ".sock";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  pid_t pid = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The number must fill the whole middle part: "media-12x.sock" stops at the x and is kept.
  // from_chars accepts a minus sign, hence the test for a positive id.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return false;
  return pid != ::getpid() && process_has_ended(pid);
}

bool is_stale_office_temp(std::string_view name) {
  constexpr std::string_view prefix = "lu", suffix = ".tmp";
  if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() <= prefix.size() + suffix.size())
    return false;
  auto middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // For "lu7093a8h3.tmp" the middle is "7093a8h3" and digits becomes 4, so the loop below tries
  // the ids 7, 70, 709 and 7093. A middle that starts with a letter holds no id and is not
  // matched.
  auto digits = middle.find_first_not_of("0123456789");
  if (digits == 0 || middle.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") !=
                         std::string_view::npos)
    return false;
  if (digits == std::string_view::npos) digits = middle.size();
  // Every split of the digits into an id and the start of the random part.
  pid_t pid = 0;
  // Nine digits at most keep the id within a 32-bit pid_t. Leading zeros give 0, which is skipped.
  for (std::size_t i = 0; i < digits && i < 9; ++i) {
    pid = pid * 10 + (middle[i] - '0');
    if (pid > 0 && !process_has_ended(pid) && process_command_name(pid).starts_with("soffice")) return false;
  }
  return true;
}

bool is_abandoned_office_profile(const std::string& folder, std::string_view name) {
  if (!name.starts_with(kOfficeProfilePrefix)) return false;
  std::string mark = fmt::format("{}/{}/{}", folder, name, kOfficeLentMark);
  // O_NONBLOCK keeps the open from waiting for a writer if the mark is a FIFO, and O_NOFOLLOW
  // refuses a link.
  UniqueFd fd(::open(mark.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return errno != ENOENT;  // given back in good order, or not ours to read
  char text[16] = {};
  auto got = ::read(fd.get(), text, sizeof text - 1);
  pid_t pid = 0;
  // A failed read gives -1, which is clamped to an empty range. Text after the number, such as a
  // line end, is accepted; a mark without a positive number counts as abandoned.
  auto [end, error] = std::from_chars(text, text + std::max<ssize_t>(got, 0), pid);
  if (got <= 0 || error != std::errc() || pid <= 0) return true;
  return pid != ::getpid() && process_has_ended(pid);
}

std::size_t remove_stale_temp_entries(const std::string& folder) {
  // The names are copied first and removed after the folder is closed, since readdir may reuse its
  // entry and deleting during the walk could disturb it.
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name(entry->d_name);
      bool stale =
          is_stale_media_socket(name) || is_stale_office_temp(name) || is_abandoned_office_profile(folder, name);
      for (auto prefix : kStaleTempPrefixes) stale = stale || name.starts_with(prefix);
      if (stale) names.emplace_back(name);
    }
    ::closedir(dir);
  }
  std::size_t removed = 0;
  for (const auto& name : names) {
    auto path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
    std::error_code failed;
    // remove_all removes a link itself and never follows one inside a folder.
    if (std::filesystem::remove_all(path, failed) > 0 && !failed) ++removed;
  }
  return removed;
}

}  // namespace vxl::platform
