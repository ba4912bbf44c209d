#pragma once
// The display text of a JSON reader error, with nothing added: callers that want context put
// their own sentence before it. System errors have theirs in platform/os_error.hpp.
#include <string>

#include "shell/json.hpp"

namespace vxl::conversion_files {

// The JSON reader's message, then " at line L column C" when the error has a position.
std::string json_error_text(const Json::exception& error);

}  // namespace vxl::conversion_files
