#pragma once
// Version checks of the external tools. They print progress lines to standard output (nobody
// reads them) and run each tool with a time limit, since they run on the main thread.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "conversion_jobs/bounded_run.hpp"

namespace vxl::conversion_jobs {

// The per-user copy (bin first) with the system program as the fall-back.
std::expected<std::string, std::string> check_local_or_global_tool(std::string_view tool_id, std::string_view argument,
                                                                   std::chrono::milliseconds limit = kToolCheckLimit);
// "FFmpeg: {}; Pandoc: {}; Magick {}"
std::expected<std::string, std::string> check_ffmpeg_and_pandoc(std::chrono::milliseconds limit = kToolCheckLimit);
// "Libreoffice: {}". The probe runs with a private profile: a running LibreOffice of the
// user's would otherwise take the request over and answer nothing.
std::expected<std::string, std::string> check_libreoffice(std::chrono::milliseconds limit = kToolCheckLimit);

}  // namespace vxl::conversion_jobs
