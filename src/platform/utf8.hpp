#pragma once
// Text from tools: bytes decoded as UTF-8 with every invalid sequence replaced by U+FFFD,
// and trimming of every Unicode White_Space character, not only ASCII blanks.
#include <string>
#include <string_view>

namespace vxl::platform {

// Replaces each maximal invalid subpart by one U+FFFD, as the Unicode standard recommends.
std::string decode_utf8_lossy(std::string_view bytes);
// Trims White_Space code points from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace vxl::platform
