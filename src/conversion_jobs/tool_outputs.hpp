#pragma once
// Where a tool run may write: the files each tool's argument list names as its outputs (the
// folders it writes into, the logs and profiles it keeps), and the options that would let a run
// start another program or write where the arguments do not show. The runner checks every
// output against the private temporary folder and the calling window's file scope before
// anything starts.
#include <expected>
#include <string>
#include <string_view>
#include <vector>
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

// The tool ids the runner starts; any other id is refused.
bool is_known_tool(std::string_view tool);

// The paths the run writes, as the arguments name them (relative ones are the working
// folder's; "file:" and ImageMagick's format prefixes removed; standard output and the null
// device left out). A refusal sentence when an option would start another program or write
// where no argument says.
[[nodiscard]] Result<std::vector<std::string>> tool_output_paths(std::string_view tool,
                                                                 const std::vector<std::string>& args);

// "{tool} may write only into the temporary folder or a folder you chose, not {path}"
std::string output_refused_sentence(std::string_view tool, std::string_view path);

}  // namespace vxl::conversion_jobs
