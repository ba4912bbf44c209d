#pragma once
// Installing one tool from the catalogue: the asset for this computer is downloaded from its
// addresses in turn into ~/.vextrel/.downloads/<asset>.partial, capped at its size plus 1 KiB
// and checked against its SHA-256 while it streams; then unpacked (or handed to the vendor's
// installer), moved into place, started once as a check and recorded in a receipt. Progress
// goes out through the install queue's figure.
#include <atomic>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "tool_install/catalogue.hpp"
#include "tool_install/http_transfer.hpp"
#include "tool_install/tool_state.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

inline constexpr std::string_view kCancelledText = "cancelled";

// Progress reports of a download, as the install queue turns them into its figure.
using ProgressSink = std::function<void(const InstallProgress&)>;

struct AssetDownload {
  std::vector<std::string> urls;
  std::string partial;
  std::uint64_t size = 0;
  std::string sha256;
  StreamSettings settings;
};

// Tries the addresses in order; "cancelled" when the flag was seen during a body. The partial
// file holds the verified bytes on success; on failure it is left for the caller to delete.
[[nodiscard]] Result<void> download_tool_asset(const AssetDownload& download, const std::atomic<bool>& cancel,
                                               const InstallProgress& report, const ProgressSink& sink);

[[nodiscard]] Result<void> install_tool(shell::App& app, const Manifest& catalogue, std::string_view tool,
                                        InstallProgress progress);

}  // namespace vxl::tool_install
