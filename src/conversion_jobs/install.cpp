/*
 * Registers the shared hook state and the window event handler that conversions rely on.
 */
#include "conversion_jobs/install.hpp"

#include "conversion_jobs/tool_run_hooks.hpp"
#include "conversion_jobs/window_hook.hpp"

namespace vxl::conversion_jobs {

void install(shell::Shell& shell) {
  // Must come before the first conversion, since run_local_tool fetches this state before starting
  // a tool.
  shell.states().manage<ToolRunHooks>();
  shell.add_window_event_hook(handle_window_event);
}

}  // namespace vxl::conversion_jobs
