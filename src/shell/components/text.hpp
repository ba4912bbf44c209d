#pragma once
// Text helpers of the components.
#include <string>
#include <string_view>

namespace vxl::shell {

// The bytes as UTF-8, each invalid sequence replaced by one U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace vxl::shell
