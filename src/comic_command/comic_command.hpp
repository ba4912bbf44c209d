#pragma once
// The command that repacks a RAR comic: convert_cbr_archive {filePath, format, conversionId}
// hands the work to the native conversion helper child under a conversion job and answers
// {pages, tempFilePath}, the path of a converter-owned file in the temporary folder.
#include <expected>
#include <optional>
#include <string>

#include "conversion_helper/helper_parent.hpp"
#include "shell/command.hpp"
#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl::comic_command {

// Without a conversion id the repack runs under a job of its own, finished after the helper
// answered whatever the outcome.
[[nodiscard]] Result<Json> convert_cbr_archive(const std::string& label, const std::string& file_path,
                                               const std::string& format,
                                               const std::optional<std::string>& conversion_id,
                                               const conversion_helper::HelperLaunch& launch = {});

void register_comic_commands(shell::CommandTable& table);

}  // namespace vxl::comic_command
