#pragma once
// Percent-decoding of URL parts: "%" and two hex digits stand for one byte. "+" is no space
// here (that is a form's rule, not a path's), and "%00" decodes to a NUL byte like any other.
#include <optional>
#include <string>
#include <string_view>

namespace vxl::platform {

// A malformed escape ("%", "%4", "%zz") stays as written.
std::string percent_decoded(std::string_view text);

// None when an escape is malformed.
std::optional<std::string> percent_decoded_strictly(std::string_view text);

}  // namespace vxl::platform
