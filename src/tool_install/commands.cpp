/*
 * Connects the shell's named commands to the tool code. A body reads its arguments from the
 * `Call`, hands the work to the detection, the catalogue, the download or the install queue, and
 * returns the outcome as JSON or an error text. The bodies share the app's `ToolState`, which
 * holds the probe hook, the detection cache, the verification notes and the cancel flag.
 * `tools_overview_command` is the one body that runs two jobs side by side and merges their
 * results.
 */
#include "tool_install/commands.hpp"

#include <future>
#include <system_error>

#include "platform/program_lookup.hpp"
#include "shell/app.hpp"
#include "platform/result.hpp"
#include "tool_install/catalogue_fetch.hpp"
#include "tool_install/dependency_download.hpp"
#include "tool_install/detection.hpp"
#include "tool_install/install_queue.hpp"
#include "tool_install/install_run.hpp"
#include "tool_install/overview.hpp"
#include "tool_install/tool_download.hpp"

namespace vxl::tool_install {

namespace {

using shell::Call;

Result<Json> tool_install_state_command(Call& call) { return to_json(tool_install_state(call.app())); }

Result<Json> forget_detected_tools(Call& call) {
  // The cache is cleared before the event goes out, so a listener that asks again on hearing it is
  // not answered from the old map.
  invalidate_detection_cache(call.app().state<ToolState>());
  call.app().emit(kToolsChangedEvent, Json(nullptr));
  return Json(nullptr);
}

// The cheap checks of id and path come first, then the program is probed and its version text must
// name the tool. A pandoc binary offered as "ffmpeg" answers "pandoc 3.1", which does not start
// with "ffmpeg version", and is refused. Nothing is stored; the result only goes back to the
// caller.
Result<Json> validate_tool_path(Call& call) {
  auto tool = VXL_TRY(call.text("tool"));
  auto path = VXL_TRY(call.text("path"));
  VXL_TRY(validate_manual_tool_path(tool, path));
  auto& state = call.app().state<ToolState>();
  if (!state.probe) return std::unexpected(std::string("No tool version probe is connected"));
  auto version = VXL_TRY(state.probe(tool, path));
  if (!version_output_matches_tool(tool, version))
    return std::unexpected(std::string("The selected program is not the requested tool"));
  return to_json(DetectedTool{path, version, "custom"});
}

Result<Json> installed_tools(Call& call) {
  auto refresh = VXL_TRY(call.boolean("refresh"));
  Json ids = Json::array();
  // An id is left out both when its tool was not found (an empty value) and when its detection
  // failed (no entry in the map).
  for (const auto& [id, found] : detect_installed_tools(call.app(), refresh))
    if (found) ids.push_back(id);
  return ids;
}

Result<Json> tools_overview_command(Call& call) {
  auto refresh = VXL_TRY(call.boolean("refresh"));
  auto& app = call.app();
  // The detection runs on a thread of its own while the catalogue is obtained here: this task
  // holds a pool worker, so it never waits for another task of the same pool.
  std::future<DetectionMap> detected;
  try {
    // `std::launch::async` forces a real thread; the default policy could put the detection off
    // until `get()` and so run it after the catalogue load. The borrowed `app` stays valid because
    // the future is waited for before this function ends.
    detected = std::async(std::launch::async, [&app, refresh] { return detect_installed_tools(app, refresh); });
  } catch (const std::system_error& failure) {
    return std::unexpected(std::string(failure.what()));
  }
  // The result is kept whole, error included, so a failed catalogue load does not end the command
  // and the detected tools still reach the overview.
  auto catalogue = resolve_tool_bundle(app, refresh);
  DetectionMap tools;
  try {
    // `get()` waits for the detection and rethrows here whatever it threw.
    tools = detected.get();
  } catch (const std::exception& failure) {
    return std::unexpected(std::string(failure.what()));
  }
  std::map<std::string, std::string> notes;
  // Read after the detection has ended, because `detect_tool` erases the note of the tool it looks
  // at. The copy lets the lock go before the overview is built.
  if (auto guard = app.state<ToolState>().verification_notes.lock()) notes = **guard;
  auto overview = tools_overview(catalogue, tools, notes, tool_install_state(app));
  overview.bundle_configured = catalogue_address_configured(builtin_bundle_config());
  overview.package_manager = system_package_manager(platform::child_search_path(std::nullopt));
  return to_json(overview);
}

Result<Json> install_tools_command(Call& call) {
  auto requested = VXL_TRY(call.texts("tools"));
  VXL_TRY(install_tools(call.app(), requested, install_tool));
  return Json(nullptr);
}

Result<Json> download_dependencies(Call& call) {
  auto url = VXL_TRY(call.text("url"));
  // The folder needs its trailing "/", since the file name is appended to it directly.
  auto text = VXL_TRY(download_dependency_archive(call.app(), url, ".vextrel/", "", kDownloadProgressEvent));
  return Json(text);
}

Result<Json> cancel_tool_install(Call& call) {
  // Raises the flag and returns at once, without waiting for an install to stop.
  call.app().state<ToolState>().cancel.exchange(true);
  return Json(nullptr);
}

}  // namespace

// The argument names declared here must equal those the bodies ask for, such as "refresh" for
// `call.boolean("refresh")`. Commands that probe programs or download are `Async`.
void register_tool_install_commands(shell::CommandTable& table) {
  using shell::Mode;
  namespace arg = shell::arg;
  table.add({.name = "tool_install_state",
             .mode = Mode::Sync,
             .windows = std::nullopt,
             .args = {},
             .body = tool_install_state_command});
  table.add({.name = "forget_detected_tools",
             .mode = Mode::Sync,
             .windows = std::nullopt,
             .args = {},
             .body = forget_detected_tools});
  table.add({.name = "installed_tools",
             .mode = Mode::Async,
             .windows = std::nullopt,
             .args = {arg::boolean("refresh")},
             .body = installed_tools});
  table.add({.name = "tools_overview",
             .mode = Mode::Async,
             .windows = std::nullopt,
             .args = {arg::boolean("refresh")},
             .body = tools_overview_command});
  table.add({.name = "install_tools",
             .mode = Mode::Async,
             .windows = std::nullopt,
             .args = {arg::texts("tools")},
             .body = install_tools_command});
  table.add({.name = "download_dependencies",
             .mode = Mode::Async,
             .windows = std::nullopt,
             .args = {arg::text("url")},
             .body = download_dependencies});
  table.add({.name = "cancel_tool_install",
             .mode = Mode::Sync,
             .windows = std::nullopt,
             .args = {},
             .body = cancel_tool_install});
  table.add({.name = "validate_tool_path",
             .mode = Mode::Async,
             .windows = std::nullopt,
             .args = {arg::text("tool"), arg::text("path")},
             .body = validate_tool_path});
}

}  // namespace vxl::tool_install
