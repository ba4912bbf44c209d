/*
 * Formats the missing-window message: label "main" gives "window not found: main".
 */
#include "shell/window.hpp"

#include <fmt/format.h>

namespace vxl::shell {

std::string window_not_found(std::string_view label) { return fmt::format("window not found: {}", label); }

}  // namespace vxl::shell
