#include "shell/components/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vxl::shell {

namespace {

std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

IoError io_error(int code, std::string_view path) { return IoError{code, io_text(code, path)}; }

}  // namespace

std::string io_text(int code, std::string_view path) { return fmt::format("{}: {}", std::strerror(code), path); }

Fd::~Fd() {
  if (m_fd >= 0) ::close(m_fd);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.release();
  }
  return *this;
}

bool Fd::close() { return m_fd < 0 || ::close(release()) == 0; }

std::expected<void, IoError> make_folders(const std::string& path, unsigned mode) {
  if (path.empty()) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(io_error(ENOTDIR, path));
  }
  auto parent = parent_of(path);
  if (parent != path) {
    if (auto made = make_folders(parent, mode); !made) return made;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(io_error(errno, path));
  return {};
}

AtomicWriter::AtomicWriter(std::string path, std::string temp, Fd fd)
    : m_path(std::move(path)), m_temp(std::move(temp)), m_fd(std::move(fd)) {}

AtomicWriter::AtomicWriter(AtomicWriter&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_temp(std::exchange(other.m_temp, {})),
      m_fd(std::move(other.m_fd)),
      m_done(other.m_done) {}

AtomicWriter::~AtomicWriter() {
  if (!m_done && !m_temp.empty()) ::unlink(m_temp.c_str());
}

std::expected<AtomicWriter, IoError> AtomicWriter::begin(const std::string& path, unsigned mode, bool force_mode) {
  static std::atomic<unsigned> counter{0};
  auto folder = parent_of(path);
  if (auto made = make_folders(folder); !made) return std::unexpected(made.error());

  // A name of our own per attempt: two saves into one folder never share it, and the
  // leftover of a killed save is never taken for the real file.
  auto slash = path.rfind('/');
  auto base = slash == std::string::npos ? path : path.substr(slash + 1);
  auto temp = fmt::format("{}/.{}.{}-{}.tmp", folder, base, ::getpid(), counter++);

  struct stat existing {};
  if (!force_mode && ::stat(path.c_str(), &existing) == 0) mode = existing.st_mode & 07777;

  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd) return std::unexpected(io_error(errno, path));
  // The umask must not narrow a kept mode.
  ::fchmod(fd.get(), mode);
  return AtomicWriter(path, std::move(temp), std::move(fd));
}

std::expected<void, IoError> AtomicWriter::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::write(m_fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno, m_path));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, IoError> AtomicWriter::copy_from(int fd) {
  for (;;) {
    auto n = ::sendfile(m_fd.get(), fd, nullptr, 1 << 30);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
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

std::expected<void, IoError> AtomicWriter::commit() {
  if (::fsync(m_fd.get()) != 0) return std::unexpected(io_error(errno, m_path));
  if (!m_fd.close()) return std::unexpected(io_error(errno, m_path));
  if (::rename(m_temp.c_str(), m_path.c_str()) != 0) return std::unexpected(io_error(errno, m_path));
  m_done = true;
  // The rename itself is only durable once the folder is flushed.
  Fd dir(::open(parent_of(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return {};
}

std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view bytes,
                                                       unsigned mode) {
  auto writer = AtomicWriter::begin(path, mode);
  if (!writer) return std::unexpected(writer.error().message);
  if (auto w = writer->write(bytes); !w) return std::unexpected(w.error().message);
  if (auto c = writer->commit(); !c) return std::unexpected(c.error().message);
  return {};
}

std::expected<Fd, IoError> open_regular_for_reading(const std::string& path) {
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; it is refused below.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::unexpected(io_error(errno, path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(io_error(errno, path));
  if (!S_ISREG(st.st_mode)) return std::unexpected(IoError{0, fmt::format("{} is not a regular file", path)});
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::expected<std::string, IoError> read_regular_file(const std::string& path) {
  auto fd = open_regular_for_reading(path);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  ::fstat(fd->get(), &st);
  std::string out;
  // Read straight into the result; a file that grows meanwhile is read to its end.
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2);
    auto n = ::read(fd->get(), out.data() + used, out.size() - used);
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
