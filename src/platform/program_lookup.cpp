/*
 * Turns a program name into a path by trying the folders of a search path in order, and works out
 * which search path a child has. A name holding a '/' skips the search and is not checked here.
 */
#include "platform/program_lookup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os_error.hpp"
#include "platform/result.hpp"

namespace vxl::platform {

std::string system_default_path() {
  std::size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  // The size confstr reports counts the terminating zero, which the resize below cuts off again.
  std::string value(size, '\0');
  confstr(_CS_PATH, value.data(), size);
  value.resize(size - 1);
  return value;
}

namespace {
bool is_executable_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // AT_EACCESS asks with the effective user and group ids, which are the ones that count when a
  // program is executed.
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}
}  // namespace

Result<std::string> find_program(std::string_view name, std::string_view search_path) {
  if (name.empty()) return std::unexpected(os_error_text(ENOENT));
  if (name.find('/') != std::string_view::npos) return std::string(name);
  std::size_t start = 0;
  // For "/usr/bin::/bin" the folders are "/usr/bin", an empty one that is skipped, and "/bin". The
  // last round sets start to size + 1, which ends the loop.
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    std::string_view folder = search_path.substr(start, end - start);
    // An empty entry would mean the current folder: a program planted there must not run.
    if (!folder.empty()) {
      std::string candidate(folder);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::unexpected(os_error_text(ENOENT));
}

std::string child_search_path(const std::optional<std::string>& child_path) {
  if (child_path) return child_path->empty() ? system_default_path() : *child_path;
  const char* own = std::getenv("PATH");
  if (!own || !*own) return system_default_path();
  return own;
}

}  // namespace vxl::platform
