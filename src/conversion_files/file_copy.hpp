#pragma once
// A copy that keeps what travels with a file: its data, permission bits, access and
// modification times and extended attributes. The copy is made under a staging name beside
// the destination and renamed onto it, so a failed copy never leaves a broken destination
// (the front end uses this to put a source back over an output that came out no smaller).
#include <expected>
#include <string>
#include "platform/result.hpp"

namespace vxl::conversion_files {

// Replaces an existing destination. Fails with "Failed to copy file: " and the error text.
[[nodiscard]] Result<void> copy_file_blocking(const std::string& source, const std::string& destination);

}  // namespace vxl::conversion_files
