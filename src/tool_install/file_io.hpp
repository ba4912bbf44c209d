#pragma once
// Whole-file reads and the durable replace of a small file, as the tool installation's records
// use them. Failures are the system's error text ("No such file or directory (os error 2)").
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vxl::tool_install {

std::expected<std::string, std::string> read_whole_file(const std::string& path);
// Writes `bytes` to `temporary` (replacing it), flushes them to the disk, then renames the file
// over `final_path`: a reader sees the old or the new file, also after a power loss.
std::expected<void, std::string> replace_file(const std::string& temporary, const std::string& final_path,
                                              std::string_view bytes);
// A random version-4 UUID, lower-case and hyphenated; `count` random ASCII letters and digits.
std::string random_uuid();
std::string random_alnum(std::size_t count);

// The home folder joined with ".vextrel"; none without a home folder.
std::optional<std::string> tools_folder();

}  // namespace vxl::tool_install
