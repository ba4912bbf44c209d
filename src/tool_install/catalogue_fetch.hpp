#pragma once
// Getting the tools catalogue: the memory copy, else the verified cache files (which starts one
// background refresh per process), else the network, where the catalogue and its signature are
// fetched side by side from up to two addresses within one time budget, verified, cached and
// kept in memory. Loads never overlap; a caller that waited behind a load shares its outcome.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "shell/app.hpp"
#include "tool_install/catalogue.hpp"
#include "tool_install/tool_state.hpp"
#include "tool_install/trust.hpp"

namespace vxl::tool_install {

inline constexpr std::string_view kCatalogueChangedEvent = "tools://catalogue-changed";
inline constexpr std::chrono::seconds kCatalogueBudget{8};
// Far above any real catalogue or signature; a server sending more is not believed.
inline constexpr std::size_t kCatalogueCap = std::size_t{8} << 20;
inline constexpr std::size_t kSignatureCap = 4096;

struct FetchedManifest {
  std::string bytes;
  std::string signature;
  Manifest manifest;
};

// Nothing when `bytes` is UTF-8; else "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_error(std::string_view bytes);

// The two addresses of a network load, for the bundle of the catalogue already held.
std::vector<std::string> catalogue_urls(const BundleConfig& config, std::string_view bundle);

[[nodiscard]] Result<FetchedManifest> fetch_signed_manifest(const std::string& url, std::string_view key,
                                                            std::chrono::steady_clock::time_point deadline);
// Each address gets the budget's share (never past the whole budget); "Couldn't load tool
// downloads (A; B)" when none gave a verified catalogue.
[[nodiscard]] Result<FetchedManifest> fetch_manifest_with_budget(const std::vector<std::string>& urls,
                                                                 std::chrono::nanoseconds budget, std::string_view key);

[[nodiscard]] Result<Manifest> fetch_tool_catalogue(ToolState& state, const BundleConfig& config,
                                                    const std::optional<ManifestPaths>& paths,
                                                    std::chrono::steady_clock::time_point started_at,
                                                    std::chrono::nanoseconds budget = kCatalogueBudget);

[[nodiscard]] Result<Manifest> resolve_tool_bundle(shell::App& app, bool refresh);
void refresh_tool_catalogue(shell::App& app);

}  // namespace vxl::tool_install
