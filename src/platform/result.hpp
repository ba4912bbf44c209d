#pragma once
// The program's one name for "a value, or one sentence saying why there is none", and its one way
// of passing a failure on.
#include <expected>
#include <string>
#include <utility>

namespace vxl {

template <class T, class E = std::string>
using Result = std::expected<T, E>;

}  // namespace vxl

// VXL_TRY(expr): evaluates a Result; on failure returns its error from the enclosing function,
// otherwise yields the value. Works for Result<void> too.
#define VXL_TRY(expr)                                                                 \
  ({                                                                                  \
    auto&& vxl_try_result_ = (expr);                                                  \
    if (!vxl_try_result_) return std::unexpected(std::move(vxl_try_result_).error()); \
    std::move(vxl_try_result_).value();                                               \
  })
