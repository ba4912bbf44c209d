/*
 * Replaces whole files through a temporary sibling and reads regular files without hanging on
 * special ones. A write runs AtomicWriter::begin, then any number of write or copy_from calls,
 * then commit; the bytes gather in the staged file and the target changes only at commit. Failures
 * travel as an IoError whose sentence names the target or a folder above it, not the temporary
 * file; write_file_atomically passes on the sentence alone.
 */
#include "shell/components/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

// The folder a path lies in, "." for a bare name.
std::string folder_of(const std::string& path) {
  auto parent = platform::parent_of(path);
  // A path without a parent answers itself, which is the sign make_folders uses to stop recursing.
  if (!parent) return path;
  return parent->empty() ? std::string(".") : std::string(*parent);
}

IoError io_error(int code, std::string_view path) { return IoError{code, io_text(code, path)}; }

}  // namespace

std::string io_text(int code, std::string_view path) {
  return fmt::format("{}: {}", platform::os_error_message(code), path);
}

// Climbs until a folder exists, then creates on the way back: for /a/b/c with only /a present,
// mkdir runs for /a/b and then for /a/b/c.
Result<void, IoError> make_folders(const std::string& path, unsigned mode) {
  if (path.empty()) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(io_error(ENOTDIR, path));
  }
  auto parent = folder_of(path);
  if (parent != path) {
    if (auto made = make_folders(parent, mode); !made) return made;
  }
  // EEXIST counts as success, because another thread or process may create the folder between the
  // stat above and this call.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(io_error(errno, path));
  return {};
}

AtomicWriter::AtomicWriter(std::string path, platform::StagedFile staged)
    : m_path(std::move(path)), m_staged(std::move(staged)) {}

AtomicWriter::AtomicWriter(AtomicWriter&& other) noexcept = default;

AtomicWriter::~AtomicWriter() = default;

Result<AtomicWriter, IoError> AtomicWriter::begin(const std::string& path, unsigned mode, bool force_mode) {
  static std::atomic<unsigned> counter{0};
  auto folder = folder_of(path);
  VXL_TRY(make_folders(folder));

  struct stat existing {};
  // The mask 07777 drops the file type bits and keeps the permission, set-id and sticky bits, so
  // 0100640 becomes 0640.
  if (!force_mode && ::stat(path.c_str(), &existing) == 0) mode = existing.st_mode & 07777;

  // A name of our own per attempt: two saves into one folder never share it, and the
  // leftover of a killed save is never taken for the real file.
  std::string base(platform::file_name(path).value_or(path));
  auto staged = platform::StagedFile::create({
      .folder = folder,
      .next_name = [&] { return fmt::format(".{}.{}-{}.tmp", base, ::getpid(), counter++); },
      .mode = mode,
  });
  if (!staged) return std::unexpected(io_error(staged.error().error, path));
  // The umask must not narrow a kept mode.
  ::fchmod(staged->fd(), mode);
  return AtomicWriter(path, std::move(*staged));
}

Result<void, IoError> AtomicWriter::write(std::string_view bytes) {
  if (auto wrote = m_staged.write(bytes); !wrote) return std::unexpected(io_error(wrote.error(), m_path));
  return {};
}

// Both descriptors advance as sendfile runs, since no offset is passed. The read loop below can
// therefore take over exactly where sendfile stopped, without repeating or skipping bytes.
Result<void, IoError> AtomicWriter::copy_from(int fd) {
  for (;;) {
    auto n = ::sendfile(m_staged.fd(), fd, nullptr, 1 << 30);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These two codes mean that sendfile cannot serve this pair of descriptors, so the copy goes
    // on through a buffer; any other code ends it.
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(io_error(errno, m_path));
    break;
  }
  char buffer[1 << 16];
  for (;;) {
    auto n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno, m_path));
    }
    if (n == 0) return {};
    if (auto written = write({buffer, static_cast<std::size_t>(n)}); !written) return written;
  }
}

Result<void, IoError> AtomicWriter::commit() {
  if (auto done = m_staged.commit(m_path); !done) return std::unexpected(io_error(done.error(), m_path));
  return {};
}

Result<void> write_file_atomically(const std::string& path, std::string_view bytes, unsigned mode) {
  // An early return below drops the writer uncommitted, which leaves the target as it was.
  auto writer = AtomicWriter::begin(path, mode);
  if (!writer) return std::unexpected(writer.error().message);
  if (auto w = writer->write(bytes); !w) return std::unexpected(w.error().message);
  if (auto c = writer->commit(); !c) return std::unexpected(c.error().message);
  return {};
}

Result<platform::UniqueFd, IoError> open_regular_for_reading(const std::string& path) {
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; it is refused below.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::unexpected(io_error(errno, path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(io_error(errno, path));
  if (!S_ISREG(st.st_mode)) return std::unexpected(IoError{0, fmt::format("{} is not a regular file", path)});
  // Non-blocking mode was needed only for the open, so callers get a descriptor with ordinary
  // blocking reads.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Result<std::string, IoError> read_regular_file(const std::string& path) {
  auto fd = VXL_TRY(open_regular_for_reading(path));
  struct stat st {};
  ::fstat(fd.get(), &st);
  std::string out;
  // Read straight into the result; a file that grows meanwhile is read to its end.
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    // The extra byte spares a doubling when the size was right: a 10-byte file gets an 11-byte
    // buffer, the first read fills 10 and the second finds the end. It also keeps the size above
    // zero for an empty file, so doubling always makes room.
    if (used == out.size()) out.resize(out.size() * 2);
    auto n = ::read(fd.get(), out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno, path));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return out;
}

}  // namespace vxl::shell
