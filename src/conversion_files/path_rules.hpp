#pragma once
// Path questions of the converter's file commands that need the file system: canonical forms
// and the private temporary folder. Names, parents and comparisons of path text are
// platform/path_names.hpp.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::conversion_files {

// Converter-owned files lie directly in the temporary folder and carry this prefix.
inline constexpr std::string_view kOwnedPrefix = "stage-temp-";

// realpath(3): links resolved, absolute. The error is the errno value.
[[nodiscard]] Result<std::string, int> canonical(const std::string& path);
// The canonical form of the private temporary folder.
[[nodiscard]] Result<std::string, int> canonical_temp_dir();

// Inside the private temporary folder (which counts itself), judged on canonical forms; a
// path that does not exist yet is judged by its resolved parent and its final name.
bool is_inside_temp_dir(const std::string& path);

}  // namespace vxl::conversion_files
