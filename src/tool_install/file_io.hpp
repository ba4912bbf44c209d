#pragma once
// Whole-file reads and the durable replace of a small file, as the tool installation's records
// use them. Failures are the system's error text ("No such file or directory (os error 2)").
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::tool_install {

[[nodiscard]] Result<std::string> read_whole_file(const std::string& path);
// Writes `bytes` beside `final_path` under a fresh staging name (platform::StagedFile), flushes
// them and renames the file over it: a reader sees the old or the new file, also after a power
// loss, and two writers never share a staging file.
[[nodiscard]] Result<void> replace_file(const std::string& final_path, std::string_view bytes);

// The process's umask, read without changing it (umask() would, for a moment, for every
// thread); 022 when the system does not tell.
mode_t process_umask();

// Whether anything (a link included) stands at `path`; whether a regular file does, links followed.
bool path_exists(const std::string& path);
bool regular_file_exists(const std::string& path);

// The home folder joined with ".vextrel"; none without a home folder.
std::optional<std::string> tools_folder();

}  // namespace vxl::tool_install
