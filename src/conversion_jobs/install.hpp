#pragma once
// Conversion jobs in the program: the tool runner's hooks (ToolRunHooks, empty until other
// modules fill them) and the window handler that cancels a destroyed window's conversions.
// Once at start-up, after every window handler that must run before the cancellation.
#include "shell/shell.hpp"

namespace vxl::conversion_jobs {

void install(shell::Shell& shell);

}  // namespace vxl::conversion_jobs
