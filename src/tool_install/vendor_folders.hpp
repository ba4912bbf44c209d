#pragma once
// Vendor installations below the tools folder: v2-installations with its ownership marker, one
// folder per tool and one installation folder per attempt holding its ownership record, and
// the containment checks that decide whether a path below the tools folder is real (no
// symbolic link anywhere on the way; a symbolic link stands for the Windows reparse point)
// and still inside it once resolved. Lookups never fail: every problem is "not found".
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_install/catalogue.hpp"
#include "tool_install/receipts.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

inline constexpr std::string_view kVendorFolder = "v2-installations";
inline constexpr std::string_view kVendorMarkerName = ".vextrel-owned";
inline constexpr std::string_view kVendorMarker = "Vextrel Windows vendor installations v1\n";
inline constexpr std::string_view kOwnershipName = ".vextrel-install.json";
inline constexpr std::string_view kInstallerLogName = ".installer.log";

struct Ownership {
  std::string tool, version, asset, sha256;
  bool operator==(const Ownership&) const = default;
};

[[nodiscard]] Result<Ownership> parse_ownership_record(std::string_view text);
std::string ownership_text(const Ownership& record);

bool path_within_root(const std::string& root, const std::string& path, bool expect_folder);
[[nodiscard]] bool join_under_root(const std::string& root, const std::string& base,
                                   const std::vector<std::string>& folders);
bool check_vendor_marker(const std::string& tools_folder);
// The installers' program names are the Windows ones: only a vendor installer (a Windows
// program) creates them.
std::vector<std::string_view> vendor_program_candidates(std::string_view tool);

[[nodiscard]] Result<std::string> prepare_vendor_install_dir(const std::string& tools_folder, std::string_view tool,
                                                             const PlatformAsset& asset);
std::optional<std::string> find_vendor_program(const std::string& tools_folder, const std::string& install_folder,
                                               std::string_view tool);

}  // namespace vxl::tool_install
