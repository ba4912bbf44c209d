#include "quick/background.hpp"

#include "quick/batching.hpp"
#include "quick/reservation.hpp"
#include "quick/worker_label.hpp"

namespace vxl::quick {

QuickState& quick_state(shell::App& app) { return app.state<QuickState>(); }

bool is_background_mode(shell::App& app) { return *hold(quick_state(app).background_mode); }

void set_background_mode(shell::App& app, bool on) {
  *hold(quick_state(app).background_mode) = on;
  if (!on) return;
  note_quick_activity(app);
  exit_when_idle(app);
}

void note_quick_activity(shell::App& app) {
  auto& state = quick_state(app);
  Instant now = state.clock->now();
  *hold(state.last_activity) = now;
}

bool has_quick_work(shell::App& app) {
  auto& state = quick_state(app);
  if (!hold(state.workers)->active.empty()) return true;
  return hold(state.pending_batch)->has_value();
}

bool keeps_process(shell::App& app) {
  auto& state = quick_state(app);
  bool keep = has_quick_work(app);
  if (!keep) keep = app.windows().exists("main");
  Instant now = state.clock->now();
  if (auto last = *hold(state.last_activity); last && since(now, *last) < kIdleTime) keep = true;
  return keep;
}

void exit_when_idle(shell::App& app) {
  quick_state(app).clock->repeat(kIdleCheckInterval, [&app] {
    if (keeps_process(app)) return true;
    app.exit(0);
    return false;
  });
}

namespace {

bool any_worker_window(shell::App& app) {
  for (const auto& label : app.windows().labels())
    if (is_worker_label(label)) return true;
  return false;
}

}  // namespace

void on_quick_window_event(shell::App& app, const shell::WindowEvent& event) {
  // A worker whose page died can never report: its window goes, and with it the label. Its job
  // goes to a new worker first: dropped, the files would stay unconverted without a word, and the
  // last window gone would end the process at once. Both out of the web view's signal that
  // reported the end: the engine goes on using that view after its handlers return. A window
  // gone meanwhile went with the program's exit (whose closing pages end too): nothing runs again.
  if (event.kind == shell::WindowEventKind::PageEnded && is_worker_label(event.label)) {
    app.post([&app, label = event.label] {
      if (!app.windows().exists(label)) return;
      rerun_after_page_end(app, label);
      (void)app.windows().destroy(label);  // a window already gone is what was wanted
    });
    return;
  }
  if (event.kind != shell::WindowEventKind::Destroyed) return;
  // A run whose window went can no longer save into its names. Posted, so that the conversion
  // jobs' handler has cancelled the window's conversions first: no commit lands on a name
  // while it is being removed.
  app.post([&app, label = event.label] { discard_outputs_of(app, label); });
  if (is_worker_label(event.label)) {
    auto& state = quick_state(app);
    bool freed = false;
    {
      auto workers = hold(state.workers);
      workers->jobs.erase(event.label);
      workers->taken.erase(event.label);
      workers->second_runs.erase(event.label);
      freed = workers->active.erase(event.label) > 0;
    }
    if (freed) note_quick_activity(app);
    return;
  }
  if (event.label == "main" && !is_background_mode(app) && any_worker_window(app)) set_background_mode(app, true);
}

}  // namespace vxl::quick
