#pragma once
// Reading a helper child's standard output: the first line that begins with "VXL_RESULT:" at
// its very first character, holding {"Ok": value} or {"Err": sentence}.
#include <expected>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_helper {

// The Ok value, or the Err sentence, or the reason the output holds no usable answer.
[[nodiscard]] Result<Json> read_helper_result(std::string_view stdout_bytes);

}  // namespace vxl::conversion_helper
