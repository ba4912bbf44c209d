#include "platform/os_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace vxl::platform {

std::string os_error_message(int error_number) {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer; unlike strerror it
  // is safe while other threads ask too.
  return strerror_r(error_number, buffer, sizeof buffer);
}

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", os_error_message(error_number), error_number);
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace vxl::platform
