/*
 * Writes content under a temporary name and moves it into place by rename. StagedFile::create
 * opens the file, write and sync work on its descriptor, and commit, release or into_parts ends
 * the ownership. A non-empty m_path means that the destructor still has a file to unlink, so each
 * of these three empties it. set_aside uses the same no-replace rename to move an existing entry
 * out of the way.
 */
#include "platform/staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/path_names.hpp"
#include "platform/result.hpp"

namespace vxl::platform {

Result<StagedFile, StagingFailure> StagedFile::create(const StagingOptions& options) {
  for (int attempt = 0; attempt < options.attempts; ++attempt) {
    auto path = join_path(options.folder, options.next_name());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.mode);
    if (fd >= 0) return StagedFile(UniqueFd(fd), std::move(path));
    // An interrupted open gives its attempt back, so signals cannot use up the attempts; the retry
    // draws a new name.
    if (errno == EINTR) {
      --attempt;
      continue;
    }
    // With several attempts, EEXIST goes on to the next name. With a single one there is no next
    // name, so EEXIST is reported with the path instead of the 0 and the folder below.
    if (errno != EEXIST || options.attempts == 1) return std::unexpected(StagingFailure{errno, std::move(path)});
  }
  return std::unexpected(StagingFailure{0, options.folder});
}

StagedFile::~StagedFile() {
  m_fd.reset();
  if (!m_path.empty()) ::unlink(m_path.c_str());
}

Result<void, int> StagedFile::write(std::string_view bytes) { return write_all(m_fd.get(), bytes); }

Result<void, int> StagedFile::sync() {
  if (::fsync(m_fd.get()) != 0) return std::unexpected(errno);
  return {};
}

Result<void, int> StagedFile::commit(const std::string& destination, Replace replace, Flush flush) {
  // A commit that failed at the rename has flushed and closed the file already.
  if (m_fd) {
    if (flush == Flush::ToDisk) {
      if (auto synced = sync(); !synced) return synced;
    }
    // A full disk can show only at the close.
    if (!m_fd.close()) return std::unexpected(errno);
  }
  // RENAME_NOREPLACE lets the kernel check and rename in one step, so a file that appears at the
  // destination in the meantime gives EEXIST.
  int renamed = replace == Replace::Never
                    ? ::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE)
                    : ::rename(m_path.c_str(), destination.c_str());
  if (renamed != 0) return std::unexpected(errno);
  // Emptied as soon as the rename has succeeded, so that the destructor cannot unlink a file that
  // takes the staging name later.
  m_path.clear();
  if (flush == Flush::None) return {};
  auto folder = parent_of(destination);
  // An empty parent means the current folder and becomes ".", since opening an empty path fails.
  sync_folder(!folder ? destination : folder->empty() ? std::string(".") : std::string(*folder));
  return {};
}

void StagedFile::release() {
  m_fd.reset();
  m_path.clear();
}

std::pair<UniqueFd, std::string> StagedFile::into_parts() && { return {std::move(m_fd), std::exchange(m_path, {})}; }

Result<void, int> write_all(int fd, std::string_view bytes) {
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

void sync_folder(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

Result<std::string, int> set_aside(const std::string& path) {
  constexpr int kAsideNames = 1000;
  for (int n = 0; n < kAsideNames; ++n) {
    auto aside = n == 0 ? path + ".corrupt" : path + ".corrupt-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EEXIST) continue;
    // EINVAL and ENOSYS say that the flag or the call is not supported, so they alone lead to the
    // fallback below; other errors end the search.
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
    // A file system that cannot refuse to replace: look first, then rename.
    struct stat st {};
    if (::lstat(aside.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return std::unexpected(errno);
    if (std::rename(path.c_str(), aside.c_str()) == 0) return aside;
    return std::unexpected(errno);
  }
  return std::unexpected(0);
}

}  // namespace vxl::platform
