#pragma once
// The commands every utility window shares: content fitting for the windows that size
// themselves, and the notification settings that this platform does not have.
#include "shell/command.hpp"

namespace vxl::utility_windows {

void register_utility_windows_commands(shell::CommandTable& table);

}  // namespace vxl::utility_windows
