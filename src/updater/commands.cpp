/*
 * Connects the windows to the updater: it registers the update commands with the windows that may
 * call them, and handles the events of the "main" and "update" windows. The command bodies read
 * their arguments, call the check or installation code and turn its result into JSON. They share
 * UpdateState with that code: the record is read under its lock, and converter_busy is a flag that
 * the converter sets and its window's destruction clears.
 */
#include "updater/commands.hpp"

#include "shell/app.hpp"
#include "shell/log.hpp"
#include "platform/result.hpp"
#include "updater/check.hpp"
#include "updater/installation.hpp"
#include "updater/snapshot.hpp"

namespace vxl::updater {

namespace {

using shell::Call;

Result<Json> check_for_updates(Call& call) {
  auto force = VXL_TRY(call.boolean("force"));
  auto result = run_update_check(call.app(), force);
  if (!result) {
    // A stamp that could not be saved leaves the phase at "checking", and the update window
    // would spin on it until the next check: it shows the failure instead.
    bool checking = false;
    // Only the "checking" phase is replaced, so an error that came before the check began leaves
    // the published state alone. If the record cannot be locked, nothing is published and the
    // caller still gets the error.
    if (auto record = call.app().state<UpdateState>().record.lock()) checking = (*record)->phase == "checking";
    if (checking) publish_update_error(call.app(), result.error());
    return std::unexpected(result.error());
  }
  return snapshot_json(*result);
}

// Reads the current record only: no request is made and no stamp is written, so it can be called
// at any time to refresh a view.
Result<Json> update_snapshot(Call& call) {
  auto record = VXL_TRY(call.app().state<UpdateState>().record.lock());
  return snapshot_json(update_state_snapshot(*record));
}

Result<Json> publish_update_activity(Call& call) {
  auto busy = VXL_TRY(call.boolean("busy"));
  call.app().state<UpdateState>().converter_busy.exchange(busy);
  return Json(nullptr);
}

Result<Json> open_update_window(Call& call) {
  auto manual = VXL_TRY(call.boolean("manual"));
  auto& app = call.app();
  // Looking up and building in one step on the main thread: two calls at once cannot both
  // find no window and then both build one.
  VXL_TRY(app.call_on_main([&]() -> Result<void> {
    auto& windows = app.windows();
    // An existing window is restored, shown and focused in that order, since it may be minimized
    // or hidden. Building is reached only when no window has this label.
    if (windows.exists("update")) {
      VXL_TRY(windows.unminimize("update"));
      VXL_TRY(windows.show("update"));
      VXL_TRY(windows.focus("update"));
      return {};
    }
    VXL_TRY(windows.build(
        {.label = "update", .url = "index.html", .title = "Software update", .width = 420, .height = 460}));
    return {};
  }));
  if (manual) {
    // The check runs as its own task, so the command returns without waiting for the network. A
    // failed start is only logged, because the window is already open.
    if (auto spawned = app.spawn([&app] { background_update_check(app); }); !spawned)
      shell::logger("app_lib::updater")->warn("Update check failed: {}", spawned.error());
  }
  return Json(nullptr);
}

Result<Json> install_update_command(Call& call) { return install_update(call.app(), call.label()); }

}  // namespace

void register_updater_commands(shell::CommandTable& table) {
  using shell::Mode;
  namespace arg = shell::arg;
  table.add({.name = "check_for_updates",
             .mode = Mode::Async,
             .windows = update_caller_rule(),
             .args = {arg::boolean("force")},
             .body = check_for_updates});
  table.add({.name = "open_update_window",
             .mode = Mode::Async,
             .windows = update_caller_rule(),
             .args = {arg::boolean("manual")},
             .body = open_update_window});
  table.add({.name = "update_snapshot", .mode = Mode::Sync, .windows = update_caller_rule(), .body = update_snapshot});
  table.add({.name = "publish_update_activity",
             .mode = Mode::Sync,
             .windows = shell::WindowRule{.labels = {"main"},
                                          .refusal = "Only the converter can report its activity",
                                          .check = shell::WindowCheck::AfterArguments},
             .args = {arg::boolean("busy")},
             .body = publish_update_activity});
  // The caller check comes before the lock is tried, so a wrong caller never blocks a check.
  table.add({.name = "install_update",
             .mode = Mode::Async,
             .windows = shell::WindowRule{.labels = {"update"}, .refusal = "Install from the update window"},
             .body = install_update_command});
}

// Called for events of other windows too, so each branch tests both label and kind, and unmatched
// events pass through untouched.
void on_update_window_closed(shell::App& app, const shell::WindowEvent& event) {
  using shell::WindowEventKind;
  if (!app.states().has<UpdateState>()) return;
  auto& state = app.state<UpdateState>();
  if (event.label == "main" && event.kind == WindowEventKind::Destroyed) {
    // The destroyed window can no longer report that it is idle, so a flag left at true would stay
    // set.
    state.converter_busy.store(false);
  } else if (event.label == "update" && event.kind == WindowEventKind::Destroyed) {
    app.emit(kWindowClosedEvent, Json(nullptr));
  } else if (event.label == "update" && event.kind == WindowEventKind::CloseRequested) {
    auto record = state.record.lock();
    // If the record cannot be locked the close goes ahead, so a broken lock cannot trap the user
    // in the window.
    if (record && update_busy_phase((*record)->phase)) event.prevent_close();
  }
}

}  // namespace vxl::updater
