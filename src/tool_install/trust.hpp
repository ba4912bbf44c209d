#pragma once
// What makes a catalogue and a download trusted: Ed25519 signatures over exact
// bytes and SHA-256 digests (OpenSSL 3), the catalogue check and its cache files, and the
// operating-system requirement of an asset.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tool_install/catalogue.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

// RFC 4648 standard alphabet, "=" padding to a multiple of four required, unused bits zero,
// no other character anywhere.
// Removes Unicode White_Space characters (line breaks included) from both ends.
std::string_view trim_unicode_white(std::string_view text);

bool ed25519_verify(std::string_view public_key, std::string_view signature, std::string_view message);

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// The file streamed in 64 KiB chunks; the system error text when it cannot be read.
[[nodiscard]] Result<std::string> sha256_file_hex(const std::string& path);

// The signature over the exact bytes, then the strict read, schema 1 and every asset's rules.
[[nodiscard]] Result<Manifest> verify_manifest(std::string_view catalogue, std::string_view signature,
                                               std::string_view public_key);

struct ManifestPaths {
  std::string catalogue;  // tools-manifest.json
  std::string signature;  // tools-manifest.json.sig
};
// In the application data folder; only formed, nothing is created or read.
std::optional<ManifestPaths> tools_manifest_paths();
// The cached pair verified again; none on any problem.
std::optional<Manifest> load_cached_manifest(const std::optional<ManifestPaths>& paths, std::string_view public_key);

// Nothing when met, else the sentence that says why not.
[[nodiscard]] Result<void> check_os_requirement(std::string_view platform_key,
                                                const std::optional<std::string>& minimum,
                                                const std::optional<std::string>& running);

}  // namespace vxl::tool_install
