/*
 * Checks a path's total length, then walks it slash by slash and measures each name.
 */
#include "shell/path_limits.hpp"

#include <fmt/format.h>
#include "platform/result.hpp"

namespace vxl::shell {

Result<void> check_path_length(std::string_view path) {
  // 4095 bytes pass and 4096 do not, as the terminating NUL needs one.
  if (path.size() >= kMaxPathBytes)
    return std::unexpected(
        fmt::format("path too long: {} bytes, more than the {} a path may have", path.size(), kMaxPathBytes - 1));
  std::size_t start = 0;
  while (start < path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end - start > kMaxNameBytes)
      return std::unexpected(
          fmt::format("name too long in path: {} bytes, more than the {} a name may have", end - start, kMaxNameBytes));
    // Steps over the slash; in a//b the empty name measures 0 and passes.
    start = end + 1;
  }
  return {};
}

}  // namespace vxl::shell
