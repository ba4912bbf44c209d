#pragma once
// Minisign signatures (Ed25519, over the bytes or over their BLAKE2b-512) as update packages
// carry them. Keys and signatures travel as the Base64 text of their whole minisign file.
#include <expected>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::shell {

// Checks `signature_b64` (a .minisig file, Base64) over `message` against `public_key_b64`
// (a minisign public-key file, Base64); answers the trusted comment, trustworthy only now.
[[nodiscard]] Result<std::string> verify_minisign(std::string_view message, std::string_view public_key_b64,
                                                  std::string_view signature_b64);

// The signed version in a trusted comment (its tab-separated "version:" field, one leading
// "v" dropped) must equal the offered version: compared as versions when both are
// major.minor.patch, else as text. A comment without the field is refused.
[[nodiscard]] Result<void> check_signed_version(std::string_view trusted_comment, std::string_view offered);

// RFC 4648 Base64 with padding, nothing else allowed; none when `text` is not that.
[[nodiscard]] Result<std::string> decode_base64_text(std::string_view text);

}  // namespace vxl::shell
