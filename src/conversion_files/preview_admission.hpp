#pragma once
// Letting the web views load one preview file by URL: only a file the window may already
// reach, or one of the converter's own preview files, is admitted.
#include <expected>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/asset_scope.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_files {

inline constexpr std::string_view kPreviewRefused = "The preview file has not been selected for this window";

// A plain regular file (not a link) directly in the temporary folder, resolved forms compared,
// whose name begins with "stage-temp-". Never fails.
bool is_preview_temp_file(const std::string& path);

// `main`, `quick`, or `quick-job-` and a UUID.
bool may_admit_previews(std::string_view label);

// Adds exactly this file to the asset scope (app.state<AssetScope>()) and to the run-time file
// scope.
[[nodiscard]] Result<void> allow_portable_preview(shell::App& app, std::string_view label, const std::string& path);

}  // namespace vxl::conversion_files
