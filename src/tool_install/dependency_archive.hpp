#pragma once
// The older, plain road for a downloaded dependency: a ZIP archive unpacked straight into a
// target folder (the tools folder), each entry losing its first path component, then the folder
// named like the archive's top folder removed and the archive deleted. Only bytes and the
// executable bits are written; links and the tools folder's own records are never written
// through or over. Entry names follow the tool unpacker's rule (plain names only) and the
// unpacked size and entry count are capped as for a tool archive.
#include <expected>
#include <string>

#include "tool_install/archive_unpack.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

[[nodiscard]] Result<void> extract_dependency_archive(const std::string& archive, const std::string& target,
                                                      const UnpackLimits& limits = {});

}  // namespace vxl::tool_install
