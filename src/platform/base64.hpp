#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <optional>
#include <string>
#include <string_view>

namespace vxl::platform {

std::string base64_encode(std::string_view bytes);

// The bytes of canonical Base64 text: a multiple of four characters from the alphabet, at most
// two "=" and only at the very end, and no bits set in the padding; none for anything else.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace vxl::platform
