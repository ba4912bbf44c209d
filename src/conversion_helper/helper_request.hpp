#pragma once
// The child's side of a helper run: one request in, one result line out.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "conversion_helper/native_converters.hpp"
#include "platform/result.hpp"
#include "shell/json.hpp"

namespace vxl::conversion_helper {

inline constexpr std::string_view kHelperFlag = "--conversion-helper";
inline constexpr std::string_view kResultPrefix = "VXL_RESULT:";

// Performs the request text (none: no request was given). `temp_dir` is where a comic archive
// is written: the helper folder that the parent made this child's TMPDIR.
[[nodiscard]] Result<Json> perform_helper_request(const std::optional<std::string>& request,
                                                  const HelperConverters& converters, const std::string& temp_dir);

// "VXL_RESULT:{"Ok":...}\n" or "VXL_RESULT:{"Err":"..."}\n"
std::string helper_response_line(const Result<Json>& outcome);

}  // namespace vxl::conversion_helper
