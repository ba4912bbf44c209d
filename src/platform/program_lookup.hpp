#pragma once
// Finding the program a child runs. posix_spawnp would search this process's PATH, but a
// child may be given a PATH of its own (TeX folders for Pandoc), so the lookup is ours and
// uses the child's. Only executable regular files match; a name with a '/' is used as given.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::platform {

// The system's default search path (confstr), for an empty or unset PATH.
std::string system_default_path();
// Answers the file to execute, or the system error text of "no such file".
[[nodiscard]] Result<std::string> find_program(std::string_view name, std::string_view search_path);
// The PATH a child sees: its own when it gets one, else ours; empty or unset reads as the
// system default, so an empty entry (the current folder) never comes from an unset PATH.
std::string child_search_path(const std::optional<std::string>& child_path);

}  // namespace vxl::platform
