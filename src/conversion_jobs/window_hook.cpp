#include "conversion_jobs/window_hook.hpp"

#include "conversion_jobs/registry.hpp"
#include "shell/log.hpp"

namespace vxl::conversion_jobs {

void handle_window_event(shell::App&, const shell::WindowEvent& event) {
  // A window that closed, or whose page ended (the page loaded again knows nothing of the runs
  // of the one before it), ends its conversions.
  const bool closed = event.kind == shell::WindowEventKind::Destroyed;
  if (!closed && event.kind != shell::WindowEventKind::PageEnded) return;
  // Ids are gathered under the registry lock and cancelled after it is released. A
  // poisoned registry has nobody to report to.
  auto ids = conversion_ids_of(event.label);
  if (!ids) return;
  for (const auto& id : *ids) {
    // This runs on the main thread: every lock wait is bounded.
    if (auto cancelled = cancel_conversion_jobs(event.label, id, kMainThreadLockLimit); !cancelled)
      shell::logger("app_lib::conversion_jobs")
          ->warn("Couldn't cancel conversion {} of {} window {}: {}", id, closed ? "closed" : "reloaded", event.label,
                 cancelled.error());
    abandon_conversion(event.label, id);
  }
}

}  // namespace vxl::conversion_jobs
