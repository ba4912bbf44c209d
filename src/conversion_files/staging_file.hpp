#pragma once
// A new file beside a destination, named ".vextrel-" and six random letters and digits, that
// is renamed onto the destination once complete, so no reader ever sees part of a file.
#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "conversion_jobs/registry.hpp"
#include "platform/unique_fd.hpp"

namespace vxl::conversion_files {

inline constexpr std::string_view kStagingPrefix = ".vextrel-";
inline constexpr int kStagingNameAttempts = 65536;

// Deleted when given up; release() once it has been renamed away.
class StagedFile {
 public:
  StagedFile(platform::UniqueFd fd, std::string path) : m_fd(std::move(fd)), m_path(std::move(path)) {}
  StagedFile(StagedFile&& other) noexcept : m_fd(std::move(other.m_fd)), m_path(std::exchange(other.m_path, {})) {}
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  int fd() const { return m_fd.get(); }
  const std::string& path() const { return m_path; }
  // The file is no longer ours to delete (it was renamed onto its destination).
  void release();
  // Hands the file to the conversion registry, which renames it under the job lock.
  conversion_jobs::PendingFile into_pending() &&;

 private:
  platform::UniqueFd m_fd;
  std::string m_path;
};

struct StagingFailure {
  int error = 0;        // errno of the failed creation; 0 when every name was taken
  std::string path;     // the attempted file, or the folder when every name was taken
};

// Created exclusively (an existing name is never opened; a clash draws another name, up to
// kStagingNameAttempts names), read-write, with `mode` before the umask.
std::expected<StagedFile, StagingFailure> create_staging_file(std::string_view folder, mode_t mode);

// "<system text> at path \"<path>\"", or "too many temporary files exist at path \"<folder>\"".
std::string staging_failure_text(const StagingFailure& failure);

// A path as a quoted string: `"` and `\` escaped, control characters as \n, \t, \r or \u{..}.
std::string quoted_path(std::string_view path);

// Writes every byte, retrying short writes and interruptions. The error is the errno value.
std::expected<void, int> write_all(int fd, std::string_view bytes);

}  // namespace vxl::conversion_files
