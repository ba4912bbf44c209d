#pragma once
// Fresh names for files and folders the program creates: random UUIDs (version 4) and short
// runs of letters and digits, drawn from the kernel's random source (a failure of the source
// throws, so a name is never predictable or empty).
#include <cstddef>
#include <string>

namespace vxl::platform {

// Lower-case hyphenated form, 36 characters.
std::string random_uuid();
// `count` characters from A-Z, a-z and 0-9.
std::string random_alnum(std::size_t count);

}  // namespace vxl::platform
