#pragma once
// UUIDs as text, as window labels and folder names carry them.
#include <string_view>

namespace vxl::platform {

// 8-4-4-4-12 hex digits with hyphens, either case.
bool is_hyphenated_uuid(std::string_view text);
// Any of the written forms: hyphenated, 32 hex digits, hyphenated in braces, or hyphenated
// behind "urn:uuid:" (the prefix in either case).
bool parses_as_uuid(std::string_view text);

}  // namespace vxl::platform
