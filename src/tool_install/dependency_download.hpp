#pragma once
// The plain road for a dependency archive: one ZIP downloaded over https into the per-user tools
// folder with its progress on standard output and as an event, unpacked there, then the FFmpeg,
// Pandoc and ImageMagick checks. What is unpacked there is run, so the archive must be one of
// the verified catalogue's downloads for this computer (its SHA-256 and size); the download is
// capped at the largest of them. No receipt and no install queue.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "tool_install/catalogue.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

inline constexpr std::string_view kDownloadProgressEvent = "download_progress";

// The archive's file name: the text after the last "/" (all of it without one), query and
// fragment included; a backslash or a colon in it is refused.
[[nodiscard]] Result<std::string> dependency_file_name(std::string_view url);

// The verified catalogue's assets for this computer: the only archives the road accepts.
std::vector<PlatformAsset> verified_downloads(const Manifest& catalogue);

[[nodiscard]] Result<std::string> download_dependency_archive(shell::App& app, const std::string& url,
                                                              std::string_view folder, std::string_view display_name,
                                                              std::string_view event);

}  // namespace vxl::tool_install
