#pragma once
// The display texts of system errors, the one place that asks the system for them. The usual
// form is the system's own sentence and its number, as in "No such file or directory (os error
// 2)": the front end recognises a missing program by these words, so every start failure is
// reported in this form. A few texts the front end matches show the sentence alone.
#include <string>

namespace vxl::platform {

// "<sentence> (os error <n>)".
std::string os_error_text(int error_number);
// The text of the current errno.
std::string last_os_error_text();
// The system's sentence alone, for the texts that carry no number ("No such file or directory").
std::string os_error_message(int error_number);

}  // namespace vxl::platform
