#include "conversion_files/staging_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "conversion_files/error_text.hpp"
#include "conversion_files/path_rules.hpp"
#include "conversion_files/random_names.hpp"

namespace vxl::conversion_files {

StagedFile::~StagedFile() {
  m_fd.reset();
  if (!m_path.empty()) ::unlink(m_path.c_str());
}

void StagedFile::release() {
  m_fd.reset();
  m_path.clear();
}

conversion_jobs::PendingFile StagedFile::into_pending() && {
  return conversion_jobs::PendingFile(std::move(m_fd), std::exchange(m_path, {}));
}

std::expected<StagedFile, StagingFailure> create_staging_file(std::string_view folder, mode_t mode) {
  for (int attempt = 0; attempt < kStagingNameAttempts; ++attempt) {
    auto path = join_path(folder, std::string(kStagingPrefix) + random_alnum(6));
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return StagedFile(platform::UniqueFd(fd), std::move(path));
    if (errno == EINTR) {
      --attempt;
      continue;
    }
    if (errno != EEXIST) return std::unexpected(StagingFailure{errno, std::move(path)});
  }
  return std::unexpected(StagingFailure{0, std::string(folder)});
}

std::string staging_failure_text(const StagingFailure& failure) {
  if (failure.error == 0) return "too many temporary files exist at path " + quoted_path(failure.path);
  return io_error_text(failure.error) + " at path " + quoted_path(failure.path);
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

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace vxl::conversion_files
