/*
 * Finds out whether files can be used by trying it: reads from each file and creates a file in its
 * folder, so the system's real answer counts and not a reading of permission bits.
 * probe_folder_access runs both checks for each file and turns the first error into a sentence.
 * The errno value kept in the error decides which: a permission refusal names the folder, another
 * error names the file.
 */
#include "conversion_files/folder_probe.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "conversion_files/random_names.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_files {

namespace {

constexpr int kProbeNameAttempts = 100;

std::unexpected<AccessError> system_error(int code) {
  return std::unexpected(AccessError{code, platform::os_error_text(code)});
}

// Code 0, the "not a regular file" case, is no permission refusal, so it gets the sentence with
// the file's path.
bool permission_denied(const AccessError& error) { return error.code == EACCES || error.code == EPERM; }

}  // namespace

Result<void, AccessError> check_readable_file(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // A link that leads round in a circle ends at no file at all.
  if (!fd && errno == ELOOP) return std::unexpected(AccessError{0, "This is not a regular file"});
  if (!fd) return system_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_error(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(AccessError{0, "This is not a regular file"});
  char byte = 0;
  // Only a negative result fails: an empty file gives 0 bytes and passes.
  while (::read(fd.get(), &byte, 1) < 0) {
    if (errno != EINTR) return system_error(errno);
  }
  return {};
}

Result<void, AccessError> probe_folder_write(const std::string& folder) {
  // A name already taken or an interrupted open uses up one attempt; another error ends the probe
  // at once.
  for (int attempt = 0; attempt < kProbeNameAttempts; ++attempt) {
    auto path = platform::join_path(folder, ".vextrel-access-" + random_alnum(6));
    // O_EXCL guarantees that the file is new, so the unlink below is aimed at the probe's own name
    // and not at a file that was there before.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      // A probe file that cannot be deleted stays; the folder still took a new file.
      (void)::unlink(path.c_str());
      ::close(fd);
      return {};
    }
    if (errno != EEXIST && errno != EINTR) return system_error(errno);
  }
  return system_error(EEXIST);
}

std::string access_error_text(const std::string& path, const AccessError& error) {
  return fmt::format("Couldn't access \u201c{}\u201d: {}", path, error.text);
}

Result<void> probe_folder_access(const std::vector<std::string>& files) {
  std::vector<std::string> verified;
  for (const auto& file : files) {
    if (!file.starts_with('/')) return std::unexpected(std::string("File paths must be absolute"));
    auto folder_view = platform::parent_of(file);
    if (!folder_view) return std::unexpected(std::string("The original file has no folder"));
    std::string folder(*folder_view);
    auto checked = check_readable_file(file);
    if (checked) {
      bool known = false;
      // For /a/1.png and /a/2.png both files are read, but /a is probed only for the first.
      for (const auto& done : verified) known = known || platform::same_path(done, folder);
      if (known) continue;
      checked = probe_folder_write(folder);
      if (checked) {
        verified.push_back(folder);
        continue;
      }
    }
    // `checked` holds the error of the read or, if that passed, of the folder probe.
    if (permission_denied(checked.error()))
      return std::unexpected(
          fmt::format("Vextrel doesn't have permission to read files and save conversions in \u201c{}\u201d.", folder));
    return std::unexpected(access_error_text(file, checked.error()));
  }
  return {};
}

}  // namespace vxl::conversion_files
