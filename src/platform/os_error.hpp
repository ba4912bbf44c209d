#pragma once
// The display text of a system error: the system's own sentence and its number, as in
// "No such file or directory (os error 2)". The front end recognises a missing program by
// these words, so every start failure is reported in this form.
#include <string>

namespace vxl::platform {

std::string os_error_text(int error_number);
// The text of the current errno.
std::string last_os_error_text();

}  // namespace vxl::platform
