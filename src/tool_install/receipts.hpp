#pragma once
// Install receipts and verified vendor installations, as the tool location reads them. The
// tool installer writes receipts; until it comes, no tool has one, so both lookups find
// nothing and every tool is looked for in its usual places.
#include <optional>
#include <string>
#include <string_view>

namespace vxl::tool_install {

// What the installer records of one installed tool.
struct Receipt {
  std::string tool, version, bundle, asset, sha256, bin, installed_at;
};

// The receipt of a tool id ("magick", "libreoffice", "tex"), or none.
std::optional<Receipt> read_receipt(std::string_view tool_id);
// The program of a vendor installation the receipt names, once verified, or none.
std::optional<std::string> find_vendor_install(const std::string& tools_folder, const Receipt& receipt);

}  // namespace vxl::tool_install
