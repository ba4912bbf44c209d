/*
 * Connects named commands to the right-click menu's registration, its status and its setup window.
 * register_shell_menu_commands puts each body in the table with its mode and arguments; a body
 * then reads what it needs from the Call, and VXL_TRY ends it at the first error. The commands
 * that register go through run_registration, which takes the host from the ShellMenuService state,
 * while shell_menu_status only reads the current status from that host. The workflow commands
 * touch neither and end in an error.
 */
#include "quick/quick_action.hpp"
#include "shell/app.hpp"
#include "shell/log.hpp"
#include "platform/result.hpp"
#include "shell_menu/shell_menu.hpp"

namespace vxl::shell_menu {

namespace {

using shell::Call;

Result<ShellMenuStatus> run_registration(Call& call, bool enabled, const Json& menu) {
  auto host = call.app().state<ShellMenuService>().host();
  return register_shell_menu(host, enabled, menu);
}

// Passes an error on unchanged and turns a status into the JSON reply, so set_shell_menu and
// ensure_shell_menu answer in the same form.
Result<Json> answer(const Result<ShellMenuStatus>& status) {
  if (!status) return std::unexpected(status.error());
  return status_json(*status);
}

Result<Json> set_shell_menu(Call& call) {
  auto enabled = VXL_TRY(call.boolean("enabled"));
  auto menu = VXL_TRY(call.value("menu"));
  return answer(run_registration(call, enabled, menu));
}

// Unlike set_shell_menu, this always enables the menu and normalizes the settings first. An error
// in either argument or in the normalizing ends the call before anything is registered.
Result<Json> ensure_shell_menu(Call& call) {
  auto menu = VXL_TRY(call.value("menu"));
  (void)VXL_TRY(call.boolean("interactive"));  // the same registration either way
  auto normalized = VXL_TRY(normalize_shell_menu_settings(std::move(menu)));
  return answer(run_registration(call, true, normalized));
}

// Registers the menu as enabled, with the settings as they came. The caller learns only success or
// failure: an error is returned, but a status is dropped and the reply is null.
Result<Json> update_shell_menu(Call& call) {
  auto menu = VXL_TRY(call.value("menu"));
  auto status = VXL_TRY(run_registration(call, true, menu));
  return Json(nullptr);
}

Result<Json> shell_menu_status(Call& call) {
  auto host = call.app().state<ShellMenuService>().host();
  return status_json(current_shell_menu_status(host.registry, host.menus));
}

// A fixed answer; no system setting is consulted.
Result<Json> notification_permission(Call&) { return Json("allowed"); }

// The lookup and the build must use the same label, or a second call would not find the window the
// first one built.
constexpr const char* kSetupLabel = "right-click-setup";

Result<Json> open_shell_menu_repair(Call& call) {
  // The lookup and the build run as one step on the main thread, so two calls cannot both
  // find no window and both build one.
  return call.app().call_on_main([&]() -> Result<Json> {
    auto& windows = call.app().windows();
    // A window that is already open counts as success and is left as it is, neither shown again
    // nor focused. Without this test the build would fail on the duplicate label.
    if (windows.exists(kSetupLabel)) return Json(nullptr);
    // The return inside VXL_TRY leaves the lambda, not the command, so a failed build becomes the
    // lambda's result.
    VXL_TRY(windows.build({.label = kSetupLabel,
                           .url = "index.html",
                           .title = "Right-click menu",
                           .width = 420,
                           .height = 390,
                           .min_width = 360,
                           .min_height = 330,
                           .center = true}));
    return Json(nullptr);
  });
}

// Workflow testing is not part of this program: each command binds its arguments and refuses.
Result<Json> quick_workflow_run(Call& call) {
  // The calling window's label only selects the message; both paths refuse.
  if (call.label() == "main") return std::unexpected("Right-click workflow testing is not enabled");
  return std::unexpected("Workflow controller must run in the main window");
}
Result<Json> quick_workflow_started(Call&) { return std::unexpected("Only the real test worker may report a job"); }
Result<Json> quick_workflow_finished(Call&) { return std::unexpected("Only the real test worker may finish a job"); }
Result<Json> quick_workflow_cleanup(Call&) { return std::unexpected("Right-click workflow testing is not enabled"); }

}  // namespace

void register_shell_menu_commands(shell::CommandTable& table) {
  using shell::Mode;
  using shell::WindowRule;
  namespace arg = shell::arg;
  // The argument names given here must match those the body reads from the Call, here "enabled"
  // and "menu".
  table.add({.name = "set_shell_menu",
             .mode = Mode::Async,
             .args = {arg::boolean("enabled"), arg::value("menu")},
             .body = set_shell_menu});
  table.add({.name = "ensure_shell_menu",
             .mode = Mode::Async,
             .args = {arg::value("menu"), arg::boolean("interactive")},
             .body = ensure_shell_menu});
  table.add(
      {.name = "update_shell_menu", .mode = Mode::Async, .args = {arg::value("menu")}, .body = update_shell_menu});
  table.add({.name = "shell_menu_status", .mode = Mode::Async, .body = shell_menu_status});
  table.add({.name = "notification_permission", .mode = Mode::Async, .body = notification_permission});
  // The one entry with a window rule: it lists three window labels and the text of the refusal.
  // The setup window's own label is not among them.
  table.add({.name = "open_shell_menu_repair",
             .mode = Mode::Async,
             .windows = WindowRule{.labels = {"tool-setup", "settings", "main"},
                                   .refusal = "Open right-click setup from the app"},
             .body = open_shell_menu_repair});
  table.add({.name = "quick_workflow_run",
             .mode = Mode::Async,
             .args = {arg::text("source"), arg::record("action", "QuickAction", quick::read_quick_action),
                      arg::optional_small_count("strength"), arg::optional_value("edit")},
             .body = quick_workflow_run});
  // This entry and the two after it are the only Sync ones; their bodies do nothing but build an
  // error.
  table.add({.name = "quick_workflow_started",
             .mode = Mode::Sync,
             .args = {arg::value("job")},
             .body = quick_workflow_started});
  table.add({.name = "quick_workflow_finished",
             .mode = Mode::Sync,
             .args = {arg::value("report")},
             .body = quick_workflow_finished});
  table.add({.name = "quick_workflow_cleanup",
             .mode = Mode::Sync,
             .args = {arg::text("directory")},
             .body = quick_workflow_cleanup});
}

}  // namespace vxl::shell_menu
