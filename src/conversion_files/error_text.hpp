#pragma once
// Display texts of lower errors, with nothing added: callers that want context put their own
// sentence before them.
#include <string>
#include <system_error>

#include "shell/json.hpp"

namespace vxl::conversion_files {

// "No such file or directory (os error 2)" for a system error; a library's own message
// otherwise.
std::string io_error_text(const std::error_code& error);
std::string io_error_text(int error_number);
// The JSON reader's message, then " at line L column C" when the error has a position.
std::string json_error_text(const Json::exception& error);

}  // namespace vxl::conversion_files
