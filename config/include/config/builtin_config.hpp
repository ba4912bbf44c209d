#pragma once
// The configuration texts fixed at build time.
#include <string_view>

namespace vxl::config {
std::string_view app_json();
std::string_view grants_json();
}  // namespace vxl::config
