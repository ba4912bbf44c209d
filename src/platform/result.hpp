#pragma once
// The program's one name for "a value, or one sentence saying why there is none".
#include <expected>
#include <string>

namespace vxl {

template <class T>
using Result = std::expected<T, std::string>;

}  // namespace vxl
