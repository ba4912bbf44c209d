#pragma once
// The older, plain road for a downloaded dependency: a ZIP archive unpacked straight into a
// target folder (the tools folder), each entry losing its first path component, then the folder
// named like the archive's top folder removed and the archive deleted. Only bytes and the
// executable bits are written; links and the tools folder's own records are never written
// through or over.
#include <expected>
#include <string>

namespace vxl::tool_install {

std::expected<void, std::string> extract_dependency_archive(const std::string& archive, const std::string& target);

}  // namespace vxl::tool_install
