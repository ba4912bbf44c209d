#pragma once
// VXL_TRY(expr): evaluates an std::expected; on failure returns its error from the enclosing
// function (as std::unexpected), otherwise yields the value. Works for expected<void, E> too.
#include <expected>
#include <utility>

#define VXL_TRY(expr)                                                                 \
  ({                                                                                  \
    auto&& vxl_try_result_ = (expr);                                                  \
    if (!vxl_try_result_) return std::unexpected(std::move(vxl_try_result_).error()); \
    std::move(vxl_try_result_).value();                                               \
  })
