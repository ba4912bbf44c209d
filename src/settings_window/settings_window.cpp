/*
 * Relays settings between two windows. A snapshot published by `main` is stored under a lock with
 * a new revision and sent to `settings`, which can also ask for the stored one. Edits go the other
 * way: they are parsed, written out again and sent to `main`, and the stored snapshot stays as it
 * is until `main` publishes anew. install puts the shared state record in place, which the
 * commands and the close hook then look up.
 */
#include "settings_window/settings_window.hpp"

#include "settings_window/settings_action.hpp"
#include "settings_window/settings_state.hpp"
#include "platform/result.hpp"

namespace vxl::settings_window {

namespace {

using shell::Call;

// Before the first publish, and after `main` is destroyed, `data` goes out as null instead of
// being left out.
Json snapshot(std::uint64_t revision, const std::optional<Json>& data) {
  return Json{{"revision", revision}, {"data", data.value_or(Json(nullptr))}};
}

Result<Json> publish_settings_snapshot(Call& call) {
  auto data = VXL_TRY(call.value("data"));
  std::uint64_t revision;
  {
    // Revision and data change under one lock, so a reader cannot see a new number with old data.
    // The lock ends with this block; the window calls and the event below work from the local
    // copies.
    auto state = VXL_TRY(call.app().state<SettingsState>().lock.lock());
    revision = ++state->revision;
    state->data = data;
  }
  auto& windows = call.app().windows();
  if (windows.exists("settings")) {
    auto title = settings_window_title(data);
    auto current = windows.title("settings");
    // The title is set only when it differs, or when the current one could not be had.
    if (!current || *current != title) VXL_TRY(windows.set_title("settings", title));
  }
  // Sent whether or not the settings window is open: an absent label is no error, and a window
  // opened later can fetch the stored snapshot with settings_snapshot.
  call.app().emit_to("settings", kSnapshotEvent, snapshot(revision, data));
  return Json(nullptr);
}

Result<Json> settings_snapshot(Call& call) {
  auto state = VXL_TRY(call.app().state<SettingsState>().lock.lock());
  return snapshot(state->revision, state->data);
}

Result<Json> send_settings_action(Call& call) {
  auto action = VXL_TRY(call.record<SettingsAction>("action", read_settings_action));
  // An event to an absent window would vanish without an error, so the sender is told here that
  // its edit has nowhere to go.
  if (!call.app().windows().exists("main")) return std::unexpected(std::string("The converter is closed"));
  call.app().emit_to("main", kActionEvent, write_settings_action(action));
  return Json(nullptr);
}

Result<Json> open_settings_window(Call& call) {
  auto& app = call.app();
  // The windows may be used on the main thread only. Capturing by reference works because
  // call_on_main waits for the result, so the locals outlive the call.
  return app.call_on_main([&]() -> Result<Json> {
    auto& windows = app.windows();
    if (windows.exists("settings")) {
      VXL_TRY(windows.unminimize("settings"));
      VXL_TRY(windows.show("settings"));
      VXL_TRY(windows.focus("settings"));
      return Json(nullptr);
    }
    std::string title;
    {
      // Released before the build, so the state is not locked while the window is being made.
      auto state = VXL_TRY(app.state<SettingsState>().lock.lock());
      title = settings_window_title(state->data);
    }
    VXL_TRY(windows.build({.label = "settings",
                           .url = "index.html",
                           .title = title,
                           .width = 680,
                           .height = 740,
                           .min_width = 400,
                           .min_height = 360,
                           .center = true}));
    return Json(nullptr);
  });
}

}  // namespace

void register_settings_window_commands(shell::CommandTable& table) {
  using shell::Mode;
  using shell::WindowCheck;
  using shell::WindowRule;
  namespace arg = shell::arg;
  table.add({.name = "settings_snapshot",
             .mode = Mode::Sync,
             .windows = WindowRule{.labels = {"settings"}, .refusal = "Read settings from the settings window"},
             .body = settings_snapshot});
  table.add({.name = "publish_settings_snapshot",
             .mode = Mode::Sync,
             .windows = WindowRule{.labels = {"main"},
                                   .refusal = "Only the converter can publish its settings",
                                   .check = WindowCheck::AfterArguments},
             .args = {arg::value("data")},
             .body = publish_settings_snapshot});
  table.add({.name = "send_settings_action",
             .mode = Mode::Sync,
             .windows = WindowRule{.labels = {"settings"},
                                   .refusal = "Edit settings from the settings window",
                                   .check = WindowCheck::AfterArguments},
             .args = {arg::record("action", "SettingsAction", read_settings_action)},
             .body = send_settings_action});
  table.add({.name = "open_settings_window",
             .mode = Mode::Async,
             .windows = WindowRule{.labels = {"main"}, .refusal = "Open settings from the converter"},
             .body = open_settings_window});
}

void install(shell::Shell& shell) {
  shell.states().manage<SettingsState>();
  shell.add_window_event_hook(close_settings_window);
}

void close_settings_window(shell::App& app, const shell::WindowEvent& event) {
  if (event.label != "main" || event.kind != shell::WindowEventKind::Destroyed) return;
  if (app.windows().exists("settings")) (void)app.windows().close("settings");  // best effort: it goes with the program
  // Only the data is dropped. If the last snapshot had revision 7, the next one published gets 8,
  // not 1.
  if (auto state = app.state<SettingsState>().lock.lock()) (*state)->data.reset();
}

}  // namespace vxl::settings_window
