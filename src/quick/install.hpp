#pragma once
// Quick convert in the program: its state record (with the program's clock and desktop
// services, or a test's), its window handler and its exit step, which removes the placeholders
// of every reservation still held. Call install once at start-up, before the first window;
// install_progress_tracking after the conversion jobs' hooks exist.
#include <memory>
#include <optional>
#include <string>

#include "quick/quick_state.hpp"
#include "shell/shell.hpp"

namespace vxl::quick {

struct InstallOptions {
  std::shared_ptr<QuickClock> clock;    // none: the program's clock
  std::optional<QuickDesktop> desktop;  // none: D-Bus and the shell's components
  // Where the reserved names are recorded for a later start to clear (reservation_record.hpp);
  // empty: nowhere.
  std::string record_folder;
};

void install(shell::Shell& shell, InstallOptions options = {});
// Hands the tool runner the tracker of FFmpeg runs for reserved outputs.
void install_progress_tracking(shell::Shell& shell);

}  // namespace vxl::quick
