#pragma once
// Install receipts: one small JSON file per installed tool in ~/.vextrel/receipts, naming the
// catalogue entry that was installed and where its program is. Reading never fails (a missing
// or malformed receipt is no receipt); writing replaces the file in one rename.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::tool_install {

// What the installer records of one installed tool.
struct Receipt {
  std::string tool, version, bundle, asset, sha256, bin, installed_at;

  bool operator==(const Receipt&) const = default;
};

// ~/.vextrel/receipts; not created or checked.
std::optional<std::string> receipts_dir();
// The receipt of a tool id ("magick", "libreoffice", "tex"), or none.
std::optional<Receipt> read_receipt(std::string_view tool_id);
[[nodiscard]] Result<void> write_receipt(const Receipt& receipt);

// The strict reader: an object with the seven texts (others skipped) or an array of exactly
// seven texts; nothing but white space after it.
[[nodiscard]] Result<Receipt> parse_receipt(std::string_view text);
// The pretty-printed file text, members in order, no final line break.
std::string receipt_text(const Receipt& receipt);
// RFC 3339 in UTC with "+00:00" and the shortest of 0, 3, 6 or 9 fraction digits that holds it.
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

// The program of a vendor installation the receipt names, once verified, or none
// (vendor_folders.cpp).
std::optional<std::string> find_vendor_install(const std::string& tools_folder, const Receipt& receipt);

}  // namespace vxl::tool_install
