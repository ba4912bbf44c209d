#pragma once
// Quick convert in the program: its state record (with the program's clock and desktop
// services, or a test's) and its window handler. Call install once at start-up, before the
// first window; install_progress_tracking after the conversion jobs' hooks exist.
#include <memory>
#include <optional>

#include "quick/quick_state.hpp"
#include "shell/shell.hpp"

namespace vxl::quick {

struct InstallOptions {
  std::shared_ptr<QuickClock> clock;    // none: the program's clock
  std::optional<QuickDesktop> desktop;  // none: D-Bus and the shell's components
};

void install(shell::Shell& shell, InstallOptions options = {});
// Hands the tool runner the tracker of FFmpeg runs for reserved outputs.
void install_progress_tracking(shell::Shell& shell);

}  // namespace vxl::quick
