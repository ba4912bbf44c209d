#pragma once
// Which catalogue assets may be vendors' own Windows installers, and which may carry a direct
// download address. Applied to every asset when the catalogue is verified; a listed vendor
// asset's address is read with libcurl, and when that cannot be loaded the asset is refused
// with its sentence. The table names only the Windows key, so on this computer (key
// "linux_x86_64") a vendor asset is always refused and the catalogue holding one with it.
#include <expected>
#include <string>
#include <string_view>

#include "tool_install/catalogue.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

inline constexpr std::string_view kMsiAdminFormat = "windows-msi-admin";
inline constexpr std::string_view kInnoFormat = "windows-inno";

[[nodiscard]] Result<void> validate_vendor_asset(std::string_view tool, std::string_view platform_key,
                                                 const PlatformAsset& asset);

// 1 to `max` bytes, an ASCII letter or digit first, then letters, digits, "-", "." and "_".
bool is_safe_name(std::string_view text, std::size_t max);
// Exactly 64 digits or lower-case a to f.
bool is_sha256_hex(std::string_view text);

}  // namespace vxl::tool_install
