/*
 * Runs the tool-setup window from opening to closing. Opening reuses an existing window or builds
 * one whose mode travels in the query flags of its URL; while it is up, a preview can resize
 * `main` and place the two side by side. finish_tool_setup records the setup as seen, then exits
 * the program or closes the window, while a requested close goes through the event hook, which
 * records the same or refuses during an install. Once the window is destroyed, the hook tells
 * `main` and shows it.
 */
#include "setup_window/setup_window.hpp"

#include <fmt/format.h>

#include "quick/handover.hpp"
#include "setup_window/side_by_side.hpp"
#include "shell/log.hpp"
#include "platform/result.hpp"
#include "tool_install/install_queue.hpp"
#include "tool_install/tool_state.hpp"
#include "window_preferences/stores.hpp"
#include "window_preferences/window_preferences.hpp"

namespace vxl::setup_window {

namespace {

using shell::Call;
using window_preferences::Preset;

constexpr std::string_view kLabel = "tool-setup";

bool installing(shell::App& app) { return tool_install::tool_install_state(app).running; }

constexpr std::string_view kOpenSetupRefusal = "Open setup from the main window or a conversion prompt";

// `main` may open the setup any way; a conversion prompt in a quick worker (its window rule
// lets them through) only as the plain tool list.
bool may_open_setup(std::string_view label, bool first_run, bool auto_install) {
  // For a worker one true flag is enough to be refused: `quick` with first_run false and
  // auto_install true may not open the setup, while `main` may.
  return label == "main" || (!first_run && !auto_install);
}

// Call on the main thread, as both callers do through call_on_main. A setup window that exists is
// only shown and focused: it keeps the flags it was opened with, and the caller is not hidden.
Result<void> open_tool_setup_window(shell::App& app, const std::string& caller, bool first_run, bool auto_install,
                                    bool complete) {
  auto& windows = app.windows();
  if (windows.exists(kLabel)) {
    VXL_TRY(windows.show(kLabel));
    return windows.focus(kLabel);
  }
  auto flag = [](bool v) { return v ? "true" : "false"; };
  VXL_TRY(windows.build({.label = std::string(kLabel),
                         .url = fmt::format("index.html?firstRun={}&autoInstall={}&complete={}", flag(first_run),
                                            flag(auto_install), flag(complete)),
                         .title = "Set up Vextrel",
                         .width = 720,
                         .height = 760,
                         .min_width = 480,
                         .min_height = 560,
                         .center = true,
                         .resizable = true,
                         .maximizable = false,
                         .visible = true,
                         .focus = true}));
  // During a first-run setup the main window steps aside; it returns when setup closes.
  // Best effort: a main window that cannot hide stays beside the setup.
  if (first_run && !complete) (void)windows.hide(caller);
  // Asked for after the hide, which may itself move the focus to another window.
  return windows.focus(kLabel);
}

Result<Json> open_tool_setup(Call& call) {
  bool first_run = VXL_TRY(call.boolean("firstRun"));
  bool auto_install = VXL_TRY(call.boolean("autoInstall"));
  // The command's window rule lists labels but knows nothing of the flags, so this finer check has
  // to wait until both are read.
  if (!may_open_setup(call.label(), first_run, auto_install)) return std::unexpected(std::string(kOpenSetupRefusal));
  return call.app().call_on_main([&]() -> Result<Json> {
    VXL_TRY(open_tool_setup_window(call.app(), call.label(), first_run, auto_install, false));
    return Json(nullptr);
  });
}

Result<Json> open_window_sizes(Call& call) {
  return call.app().call_on_main([&]() -> Result<Json> {
    // Opens the first-run form marked as complete: the URL ends in
    // `firstRun=true&autoInstall=false&complete=true`. The last flag also keeps the calling window
    // from being hidden.
    VXL_TRY(open_tool_setup_window(call.app(), call.label(), true, false, true));
    return Json(nullptr);
  });
}

Result<Json> finish_tool_setup(Call& call) {
  // An absent `closeApp` counts as false: the program goes on and the main window is opened.
  bool close_app = VXL_TRY(call.optional_boolean("closeApp")).value_or(false);
  auto& app = call.app();
  if (installing(app)) return std::unexpected(std::string("Wait for the installation to finish or cancel it first"));
  // Saved before either way out. If that fails the command stops here, with the setup window still
  // open, so the user can try again.
  VXL_TRY(remember_tool_setup_seen(app));
  if (close_app) {
    // The exit path destroys the windows first, so their conversions end with them.
    app.exit(0);
    return Json(nullptr);
  }
  return app.call_on_main([&]() -> Result<Json> {
    // The main window comes first: should it fail to open, the setup window is still there and the
    // user is not left without either.
    VXL_TRY(quick::open_main_window(app));
    VXL_TRY(app.windows().close(kLabel));
    return Json(nullptr);
  });
}

// Gives the window's frame in logical pixels from two physical sizes. An outer width of 1640 and
// an inner one of 1600 at scale 2 give 20; an inner size reported larger than the outer gives 0,
// which keeps the frame from going negative.
shell::Size frame_of(shell::Size outer, shell::Size inner, double scale) {
  return {std::max((outer.width - inner.width) / scale, 0.0), std::max((outer.height - inner.height) / scale, 0.0)};
}

Result<Json> preview_setup_window(Call& call) {
  Preset preset = VXL_TRY(call.record<Preset>("preset", window_preferences::read_preset));
  // A preset that reads correctly but is not one of these three is refused before any window is
  // touched.
  if (preset != Preset::Original && preset != Preset::Square && preset != Preset::SmallSquare)
    return std::unexpected(std::string("Unknown setup window size"));
  auto& app = call.app();
  if (installing(app)) return std::unexpected(std::string("Wait for the installation to finish first"));
  return app.call_on_main([&]() -> Result<Json> {
    auto& windows = app.windows();
    // Everything below measures or moves `main`, so it has to be open first.
    VXL_TRY(quick::open_main_window(app));
    // Measured before the preset is applied, so that outer and inner size belong to the same state
    // of the window. The frame is later added to the new inner size in `applied`.
    double main_scale = VXL_TRY(windows.scale_factor("main"));
    auto main_outer = VXL_TRY(windows.outer_size("main"));
    auto main_inner = VXL_TRY(windows.inner_size("main"));
    shell::Size main_frame = frame_of(main_outer, main_inner, main_scale);
    shell::Size applied = VXL_TRY(window_preferences::apply_window_preset(app, "main", preset));

    // Having no monitor is not an error: the preset has been applied by now, and only the placing
    // is left out. The same holds when the two windows do not fit side by side.
    auto monitor = VXL_TRY(windows.current_monitor(kLabel));
    if (monitor) {
      // The monitor reports physical pixels and the arrangement works in logical ones, so a work
      // area 2880 wide at scale 2 goes in as 1440.
      double s = monitor->scale;
      auto setup_outer = VXL_TRY(windows.outer_size(kLabel));
      auto setup_inner = VXL_TRY(windows.inner_size(kLabel));
      auto placed = arrange_side_by_side({
          .work_origin = {monitor->work_position.x / s, monitor->work_position.y / s},
          .work_size = {monitor->work_size.width / s, monitor->work_size.height / s},
          .setup_frame = frame_of(setup_outer, setup_inner, s),
          .main_frame = main_frame,
          .main_inner = applied,
      });
      if (placed) {
        // The size is passed on in logical pixels, but positions are multiplied back by the scale:
        // a logical x of 68 at scale 2 is set as 136.
        VXL_TRY(windows.set_size(kLabel, placed->setup_inner));
        VXL_TRY(windows.set_position(kLabel, {placed->setup_position.x * s, placed->setup_position.y * s}));
        VXL_TRY(windows.set_position("main", {placed->main_position.x * s, placed->main_position.y * s}));
      }
    }
    // The setup stays in front of the resized main window.
    VXL_TRY(windows.show("main"));
    VXL_TRY(windows.focus(kLabel));
    return Json(nullptr);
  });
}

}  // namespace

Result<void> remember_tool_setup_seen(shell::App& app) {
  auto file = VXL_TRY(window_preferences::open_store(app, kSettingsFile, std::nullopt));
  // The mark is an object with a `value` field, not a bare true; whoever reads it must look
  // inside.
  file->set("tool_setup_seen", Json{{"value", true}});
  return file->save();
}

void on_setup_window_event(shell::App& app, const shell::WindowEvent& event) {
  if (event.label != kLabel) return;
  if (event.kind == shell::WindowEventKind::CloseRequested) {
    if (installing(app)) {
      // The user can close the window once the run has stopped.
      event.prevent_close();
      // This only asks the run to stop and does not wait for it. The refused close is not repeated
      // later, so the window has to be closed again.
      app.state<tool_install::ToolState>().cancel = true;
      return;
    }
    // A failed save is only logged and the close goes on, whereas in finish_tool_setup the same
    // failure stops the command.
    if (auto seen = remember_tool_setup_seen(app); !seen)
      shell::logger("app_lib::setup_window")->warn("Could not remember tool setup: {}", seen.error());
    return;
  }
  if (event.kind == shell::WindowEventKind::Destroyed) {
    // Sent whichever way the window was closed; without a `main` the event goes nowhere and is no
    // error.
    app.emit_to("main", kSetupClosedEvent, Json(nullptr));
    if (app.windows().exists("main")) {
      // Best effort: the main window exists; a refused show or focus leaves it as it was.
      (void)app.windows().show("main");
      (void)app.windows().focus("main");
    }
  }
}

void install(shell::Shell& shell) { shell.add_window_event_hook(on_setup_window_event); }

void register_setup_window_commands(shell::CommandTable& table) {
  using shell::Mode;
  using shell::WindowCheck;
  using shell::WindowRule;
  namespace arg = shell::arg;
  // Any label beginning "quick-job-" counts as a worker here, valid UUID or not.
  table.add({.name = "open_tool_setup",
             .mode = Mode::Async,
             .windows = WindowRule{.labels = {"main", "quick", "quick-job-*"},
                                   .refusal = std::string(kOpenSetupRefusal),
                                   .check = WindowCheck::AfterArguments},
             .args = {arg::boolean("firstRun"), arg::boolean("autoInstall")},
             .body = open_tool_setup});
  table.add({.name = "open_window_sizes",
             .mode = Mode::Async,
             .windows = WindowRule{.labels = {"main", "settings"}, .refusal = "Open window sizes from Settings"},
             .body = open_window_sizes});
  table.add({.name = "finish_tool_setup",
             .mode = Mode::Async,
             .windows = WindowRule{.labels = {std::string(kLabel)},
                                   .refusal = "Finish setup from the setup window",
                                   .check = WindowCheck::AfterArguments},
             .args = {arg::optional_boolean("closeApp")},
             .body = finish_tool_setup});
  table.add({.name = "preview_setup_window",
             .mode = Mode::Async,
             .windows = WindowRule{.labels = {std::string(kLabel)},
                                   .refusal = "Choose a window size from setup",
                                   .check = WindowCheck::AfterArguments},
             .args = {arg::record("preset", "Preset", window_preferences::read_preset)},
             .body = preview_setup_window});
}

}  // namespace vxl::setup_window
