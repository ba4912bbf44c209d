#pragma once
// A file descriptor with one owner: closed when the owner goes.
#include <unistd.h>

#include <utility>

namespace vxl::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int release() { return std::exchange(m_fd, -1); }
  void reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  // Closes now and answers whether the close succeeded (a full disk can show only here).
  [[nodiscard]] bool close() { return m_fd < 0 || ::close(release()) == 0; }

 private:
  int m_fd = -1;
};

}  // namespace vxl::platform
