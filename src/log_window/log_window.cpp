#include "log_window/log_window.hpp"

#include "log_window/log_state.hpp"
#include "platform/result.hpp"

namespace vxl::log_window {

namespace {

using shell::Call;

Json snapshot(const LogData& data) { return Json{{"revision", data.revision}, {"text", data.text}}; }

Result<Json> publish_log_snapshot(Call& call) {
  auto text = VXL_TRY(call.text("text"));
  auto data = VXL_TRY(call.app().state<LogState>().lock.lock());
  ++data->revision;
  data->text = std::move(text);
  // Sent under the lock, so two publications reach the log window in revision order.
  call.app().emit_to("log", kSnapshotEvent, snapshot(*data));
  return Json(nullptr);
}

Result<Json> log_snapshot(Call& call) {
  auto data = VXL_TRY(call.app().state<LogState>().lock.lock());
  return snapshot(*data);
}

Result<Json> open_log_window(Call& call) {
  auto title = VXL_TRY(call.text("title"));
  return call.app().call_on_main([&]() -> Result<Json> {
    auto& windows = call.app().windows();
    if (windows.exists("log")) {
      VXL_TRY(windows.set_title("log", title));
      VXL_TRY(windows.unminimize("log"));
      VXL_TRY(windows.show("log"));
      VXL_TRY(windows.focus("log"));
      return Json(nullptr);
    }
    VXL_TRY(windows.build({.label = "log",
                           .url = "index.html",
                           .title = title,
                           .width = 640,
                           .height = 420,
                           .min_width = 320,
                           .min_height = 220,
                           .center = true}));
    return Json(nullptr);
  });
}

}  // namespace

void register_log_window_commands(shell::CommandTable& table) {
  using shell::Mode;
  using shell::WindowCheck;
  using shell::WindowRule;
  namespace arg = shell::arg;
  table.add({.name = "log_snapshot",
             .mode = Mode::Sync,
             .windows = WindowRule{.labels = {"log"}, .refusal = "Read the log from the log window"},
             .body = log_snapshot});
  table.add({.name = "publish_log_snapshot",
             .mode = Mode::Sync,
             .windows = WindowRule{.labels = {"main"},
                                   .refusal = "Only the converter can publish its log",
                                   .check = WindowCheck::AfterArguments},
             .args = {arg::text("text")},
             .body = publish_log_snapshot});
  table.add({.name = "open_log_window",
             .mode = Mode::Async,
             .windows = WindowRule{.labels = {"main"},
                                   .refusal = "Open the log from the converter",
                                   .check = WindowCheck::AfterArguments},
             .args = {arg::text("title")},
             .body = open_log_window});
}

void install(shell::Shell& shell) {
  shell.states().manage<LogState>();
  shell.add_window_event_hook(close_log_window);
}

void close_log_window(shell::App& app, const shell::WindowEvent& event) {
  if (event.label != "main" || event.kind != shell::WindowEventKind::Destroyed) return;
  if (app.windows().exists("log")) (void)app.windows().close("log");  // best effort: it goes with the program
  if (auto data = app.state<LogState>().lock.lock()) (*data)->text.clear();
}

}  // namespace vxl::log_window
