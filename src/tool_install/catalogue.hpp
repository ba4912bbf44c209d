#pragma once
// The tools catalogue's records: the built-in bundle configuration, the catalogue document,
// its tool entries and their per-platform assets. Readers are strict (exact refusals, see
// strict_json.hpp); the catalogue writer gives the same bytes for the same values, so that a
// refresh can tell a changed catalogue from a reformatted one.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#include "platform/result.hpp"

namespace vxl::tool_install {

// This computer's platform key: the only key whose assets are ever chosen.
inline constexpr std::string_view kPlatformKey = "linux_x86_64";

struct PlatformAsset {
  std::string version;
  std::string asset;
  std::string sha256;
  std::uint64_t size = 0;
  std::string format;
  std::string bin;
  std::optional<std::string> install_to;  // carried only
  std::optional<std::string> app;         // carried only
  std::string origin;
  std::optional<std::string> minimum_os;
  std::optional<std::string> download_url;

  bool operator==(const PlatformAsset&) const = default;
};

struct ToolEntry {
  std::string name;
  std::string license;
  std::string homepage;
  std::vector<std::string> verify_args;
  std::string notes;
  std::string severity;
  std::map<std::string, PlatformAsset> platforms;  // byte order of the keys

  bool operator==(const ToolEntry&) const = default;
};

struct Manifest {
  std::uint32_t schema = 0;
  std::string bundle;
  std::string release_url;
  std::string sources_url;
  std::map<std::string, ToolEntry> tools;

  bool operator==(const Manifest&) const = default;
};

struct BundleConfig {
  std::string manifest_url;
  std::string fallback_base_url;
  std::string default_bundle;
  std::string public_key;
};

// The exact bytes of one catalogue document.
[[nodiscard]] Result<Manifest> read_manifest(std::string_view bytes);
// Compact JSON, every field in declaration order (`downloadUrl` left out when absent).
std::string write_manifest(const Manifest& manifest);

[[nodiscard]] Result<BundleConfig> read_bundle_config(std::string_view text);

inline constexpr std::string_view kNoCatalogueText = "Tool downloads are not set up for this copy of Vextrel";
// Whether the catalogue address can name a server at all: not empty, and not a host under the
// reserved ".invalid" domain that a build without a catalogue carries.
bool catalogue_address_configured(const BundleConfig& config);
// The built-in configuration, read anew on each call (it is part of the build and always reads).
BundleConfig builtin_bundle_config();

// (major, minor, patch) of "13", "10.15.7", ...; none for anything else, major 0 included.
using OsVersion = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
std::optional<OsVersion> parse_os_version(std::string_view text);

// The catalogue check's rules for one asset: a plain relative `bin`, an `asset` without
// separators, a `minimumOS` that parses.
[[nodiscard]] Result<void> check_asset_rules(std::string_view tool, std::string_view platform_key,
                                             const PlatformAsset& asset);

// A plain relative path's components ("/" and "\" both separate; empty and inner "." pieces
// dropped), or none when it is not one (empty, rooted, a drive, a leading ".", any "..").
std::optional<std::vector<std::string>> plain_relative_components(std::string_view path);

}  // namespace vxl::tool_install
