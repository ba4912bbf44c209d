#pragma once
// Before a right-click job touches its files: can each file be read, and can files be created
// in its folder? A refusal becomes one sentence the user can act on.
#include <expected>
#include <string>
#include <vector>
#include "platform/result.hpp"

namespace vxl::conversion_files {

// An error of a check: the errno value (0 for our own "not a regular file") and its text.
struct AccessError {
  int code = 0;
  std::string text;
};

// Opens the file without blocking (a FIFO or a device is refused, never waited on), requires a
// regular file and reads one byte.
[[nodiscard]] Result<void, AccessError> check_readable_file(const std::string& path);
// Creates ".vextrel-access-" and six random letters and digits in the folder, exclusively, and
// deletes it at once.
[[nodiscard]] Result<void, AccessError> probe_folder_write(const std::string& folder);
// "Couldn't access “<path>”: <error>"
std::string access_error_text(const std::string& path, const AccessError& error);

// The files in order; the first failure decides the sentence. Each folder is probed once.
[[nodiscard]] Result<void> probe_folder_access(const std::vector<std::string>& files);

}  // namespace vxl::conversion_files
