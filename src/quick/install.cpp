#include "quick/install.hpp"

#include "conversion_jobs/tool_run_hooks.hpp"
#include "quick/background.hpp"
#include "quick/desktop_dbus.hpp"
#include "quick/progress.hpp"
#include "quick/reservation.hpp"
#include "shell/components/test_clock.hpp"

namespace vxl::quick {

void install(shell::Shell& shell, InstallOptions options) {
  auto clock = options.clock ? options.clock : make_program_clock(shell, shell::test_clock_scale());
  auto desktop = options.desktop ? std::move(*options.desktop) : program_desktop(shell);
  shell.states().manage<QuickState>(std::move(clock), std::move(desktop), std::move(options.record_folder));
  shell.add_window_event_hook(on_quick_window_event);
  // The windows are gone by now, their conversions cancelled: nothing fills a name any more.
  shell.add_exit_step([&shell] { discard_outputs_of(shell, std::nullopt); });
}

void install_progress_tracking(shell::Shell& shell) {
  auto& hooks = shell.state<conversion_jobs::ToolRunHooks>();
  hooks.find_quick_progress_target = find_quick_progress_target;
  hooks.track_quick_progress = [](conversion_jobs::QuickProgressTarget& target, std::string_view line) {
    (void)track_quick_ffmpeg_progress(target, line);  // a line that is no progress moves nothing
  };
}

}  // namespace vxl::quick
