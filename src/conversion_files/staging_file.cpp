#include "conversion_files/staging_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "conversion_files/random_names.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_files {

Result<StagedFile, StagingFailure> create_staging_file(std::string_view folder, mode_t mode) {
  return StagedFile::create({
      .folder = std::string(folder),
      .next_name = [] { return std::string(kStagingPrefix) + random_alnum(6); },
      .attempts = kStagingNameAttempts,
      .mode = mode,
  });
}

std::string staging_failure_text(const StagingFailure& failure) {
  if (failure.error == 0) return "too many temporary files exist at path " + quoted_path(failure.path);
  // The staging name is the program's own and hidden: the user knows the folder they chose.
  auto folder = platform::parent_of(failure.path).value_or(failure.path);
  return platform::os_error_text(failure.error) + " at path " + quoted_path(folder.empty() ? "." : folder);
}

Result<void> check_replaceable(const std::string& destination) {
  struct stat st {};
  // Nothing there, or nothing that can be looked at: the rename answers for itself.
  if (::lstat(destination.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  if (!S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("The destination {} is not a regular file; it was not replaced", destination));
  // No write permission for anybody (which binds root too), or none for this user.
  bool read_only = (st.st_mode & 0222) == 0 ||
                   (::faccessat(AT_FDCWD, destination.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES);
  if (read_only)
    return std::unexpected(fmt::format("The destination {} is read-only; it was not replaced", destination));
  return {};
}

std::string quoted_path(std::string_view path) {
  std::string out = "\"";
  for (unsigned char c : path) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace vxl::conversion_files
