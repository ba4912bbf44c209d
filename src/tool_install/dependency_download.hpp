#pragma once
// The plain road for a dependency archive: one ZIP downloaded from a given address into the
// per-user tools folder with its progress on standard output and as an event, unpacked there,
// then the FFmpeg, Pandoc and ImageMagick checks. No catalogue, size cap, digest or receipt.
#include <expected>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace vxl::tool_install {

inline constexpr std::string_view kDownloadProgressEvent = "download_progress";

// The archive's file name: the text after the last "/" (all of it without one), query and
// fragment included; a backslash or a colon in it is refused.
std::expected<std::string, std::string> dependency_file_name(std::string_view url);

std::expected<std::string, std::string> download_dependency_archive(shell::App& app, const std::string& url,
                                                                    std::string_view folder,
                                                                    std::string_view display_name,
                                                                    std::string_view event);

}  // namespace vxl::tool_install
