#pragma once
// The program's desktop services for quick convert: notifications through
// org.freedesktop.Notifications on the session bus, reveal and prompts through the shell's
// opener and dialog components.
#include "quick/quick_state.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

namespace vxl::quick {

// Notify("Vextrel", 0, "", title, body, [], {}, -1); the body is escaped as markup when the
// server reads markup, so that "&" or "<" in a file name arrive as written. Blocks (pool).
[[nodiscard]] Result<void> send_desktop_notification(const std::string& title, const std::string& body);

QuickDesktop program_desktop(shell::Shell& shell);

}  // namespace vxl::quick
