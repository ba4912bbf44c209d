#pragma once
// The configuration texts fixed at build time.
#include <span>
#include <string_view>

namespace vxl::config {
std::string_view app_json();
std::string_view grants_json();
// tools-bundle.json: where the tools catalogue comes from and the key that signs it.
std::string_view tools_bundle_json();
// The 32-pixel program icon as PNG bytes: the default icon of every window.
std::span<const unsigned char> window_icon_png();
}  // namespace vxl::config
