/*
 * Copies one regular file by way of a staging file: data first, then extended attributes, mode and
 * times, and last the rename onto the destination. The steps before the rename work on two open
 * descriptors, so the file that was examined is the one that is read. A step that fails returns
 * before the rename, which leaves the destination as it was.
 */
#include "conversion_files/file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "conversion_files/staging_file.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace vxl::conversion_files {

namespace {

Result<void> fail(int error) { return std::unexpected("Failed to copy file: " + platform::os_error_text(error)); }

Result<void> copy_data(int from, int to) {
  // copy_file_range lets the file system share or clone blocks; plain reads and writes serve
  // where it cannot (across some file systems, or on older kernels).
  for (;;) {
    // With null offsets the call moves both descriptors' own positions. If it gives up after some
    // blocks, the read loop below goes on from that point, with no seek and nothing copied twice.
    ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (copied > 0) continue;
    if (copied == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) break;
    return fail(errno);
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (got == 0) return {};
    if (auto wrote = platform::write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))); !wrote)
      return fail(wrote.error());
  }
}

// Attributes the destination's file system cannot hold, or that only the administrator may
// set (trusted.*, some security.*), are skipped: the data and the rest still arrive.
bool skippable_xattr_error(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == EACCES;
}

Result<void> copy_xattrs(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size < 0) return skippable_xattr_error(errno) ? Result<void>{} : fail(errno);
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size < 0) return skippable_xattr_error(errno) ? Result<void>{} : fail(errno);
  for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
    const char* name = names.data() + at;
    // The list is names packed one after another, each ended by a zero byte: "user.a" and "user.b"
    // fill 14 bytes, and `at` goes 0, 7, 14.
    at += std::string_view(name).size() + 1;
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) {
      // ENODATA means the attribute was removed after the names were listed, so there is nothing
      // left to copy.
      if (errno == ENODATA || skippable_xattr_error(errno)) continue;
      return fail(errno);
    }
    std::vector<char> value(static_cast<std::size_t>(length));
    length = ::fgetxattr(from, name, value.data(), value.size());
    if (length < 0) {
      if (errno == ENODATA || skippable_xattr_error(errno)) continue;
      return fail(errno);
    }
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) != 0 && !skippable_xattr_error(errno))
      return fail(errno);
  }
  return {};
}

}  // namespace

Result<void> copy_file_blocking(const std::string& source, const std::string& destination) {
  platform::UniqueFd from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!from) return fail(errno);
  struct stat st {};
  if (::fstat(from.get(), &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  // A FIFO or a device would block the copy or never end.
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("Failed to copy file: This is not a regular file"));

  auto folder = platform::parent_of(destination);
  if (!folder) return fail(EISDIR);
  // Private to the user while it fills; the source's own mode is set only after the data has
  // arrived.
  auto staged = create_staging_file(*folder, 0600);
  if (!staged) return std::unexpected("Failed to copy file: " + staging_failure_text(staged.error()));
  if (auto r = copy_data(from.get(), staged->fd()); !r) return r;
  // Attributes must go on before the mode. Under a read-only mode such as 0444, setting a user.*
  // attribute fails with EACCES, which copy_xattrs skips, so the attributes would be lost without
  // an error.
  if (auto r = copy_xattrs(from.get(), staged->fd()); !r) return r;
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644
  // becomes 0644. Unlike the mode given at creation, this one is not cut by the umask.
  if (::fchmod(staged->fd(), st.st_mode & 07777) != 0) return fail(errno);
  // Access time first, then modification time, as futimens expects. Both were taken before the
  // first read, and they are set after the data because writing would move the modification time
  // again.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(staged->fd(), times) != 0) return fail(errno);
  if (auto replaceable = check_replaceable(destination); !replaceable)
    return std::unexpected("Failed to copy file: " + replaceable.error());
  if (auto committed = staged->commit(destination); !committed) return fail(committed.error());
  return {};
}

}  // namespace vxl::conversion_files
