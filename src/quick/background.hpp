#pragma once
// Background mode: the process does right-click work without the window `main`, and ends by
// itself once that work is done and a minute has passed without quick activity.
#include "quick/quick_state.hpp"
#include "shell/app.hpp"
#include "shell/window.hpp"

namespace vxl::quick {

inline constexpr Duration kIdleCheckInterval = std::chrono::seconds(5);
inline constexpr Duration kIdleTime = std::chrono::seconds(60);

QuickState& quick_state(shell::App& app);

bool is_background_mode(shell::App& app);
// With true it notes activity and starts one more idle watch; false only clears the flag.
void set_background_mode(shell::App& app, bool on);
void note_quick_activity(shell::App& app);
// An active worker label, or else a pending batch.
bool has_quick_work(shell::App& app);

// One check of the idle watch: true while something keeps the process (quick work, a window
// `main`, activity less than the idle time ago). Main thread.
bool keeps_process(shell::App& app);
// Checks every 5 s and exits the process with 0 at the first check that finds nothing keeping
// it.
void exit_when_idle(shell::App& app);

// The window handler: a destroyed worker window gives up its label (a window that never said
// it finished must not keep the process forever), and a `main` closed while worker windows
// stay open hands the process to the idle watch, which then ends it when they are done.
void on_quick_window_event(shell::App& app, const shell::WindowEvent& event);

}  // namespace vxl::quick
