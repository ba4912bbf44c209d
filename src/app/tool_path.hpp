#pragma once
// The tool folders that start-up puts in front of PATH, so that every child finds the
// external tools in their usual places. A fixed table: nothing is probed.
#include <optional>
#include <string>
#include <vector>

namespace vxl::app {

const std::vector<std::string>& tool_folders();

// The new PATH: the tool folders joined with ':', then ':' and the previous value. An empty
// or unset previous value gets the system's default path instead, never an empty entry
// (which would mean the current folder).
std::string prepend_tool_path(const std::optional<std::string>& previous);

}  // namespace vxl::app
