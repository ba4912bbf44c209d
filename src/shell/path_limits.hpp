#pragma once
// The lengths the system allows a path and each of its names. A longer path cannot name a
// file, so it is refused at once with a sentence, before any work that grows with its length.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::shell {

inline constexpr std::size_t kMaxPathBytes = 4096;  // PATH_MAX, its terminating NUL included
inline constexpr std::size_t kMaxNameBytes = 255;   // NAME_MAX

// One sentence when `path` has kMaxPathBytes bytes or more, or a name between slashes longer
// than kMaxNameBytes.
[[nodiscard]] Result<void> check_path_length(std::string_view path);

}  // namespace vxl::shell
