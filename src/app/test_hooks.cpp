/*
 * Holds the process-wide automation flag and, when VXL_TEST_HOOKS is non-zero, adds four test
 * commands to the command table. Registration pairs a command name with an argument list and a
 * body; the body later reads those arguments from its Call by the same names, so a name changed in
 * one place must change in the other. The bodies reach the program through call.app(), to emit
 * events, build a window or feed in a window event, and give failures back as the error of their
 * Result. Without VXL_TEST_HOOKS the flag remains and registration leaves the table as it was.
 */
#include "app/test_hooks.hpp"

#include <atomic>

#include "shell/app.hpp"
#include "shell/backend.hpp"
#include "platform/result.hpp"

namespace vxl::app {

namespace {
// False until start-up finds an argument equal to "--automation", which it looks for only in a
// VXL_TEST_HOOKS build. Atomic, so a read on another thread needs no lock.
std::atomic<bool> g_automation{false};
}

void set_automation(bool enabled) { g_automation = enabled; }
bool automation() { return g_automation; }

#if VXL_TEST_HOOKS
namespace {

using shell::Call;
using vxl::Json;

// An absent optional becomes an explicit null, so its key still appears in the answer and a test
// can tell "bound as absent" from "not bound".
template <class T>
Json optional_json(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Binds one argument of every kind in this order and answers them back, after emitting
// "test://bound" with the same value to the calling window (an event queued before the answer).
Result<Json> bind_arguments(Call& call) {
  Json out = Json::object();
  out["text"] = VXL_TRY(call.text("text"));
  out["optionalText"] = optional_json(VXL_TRY(call.optional_text("optionalText")));
  out["flag"] = VXL_TRY(call.boolean("flag"));
  out["optionalFlag"] = optional_json(VXL_TRY(call.optional_boolean("optionalFlag")));
  out["number"] = VXL_TRY(call.number("number"));
  out["optionalNumber"] = optional_json(VXL_TRY(call.optional_number("optionalNumber")));
  out["count"] = VXL_TRY(call.count("count"));
  out["optionalCount"] = optional_json(VXL_TRY(call.optional_count("optionalCount")));
  // Converted by hand instead of through optional_json, because the value is widened to unsigned
  // before it becomes JSON.
  auto small = VXL_TRY(call.optional_small_count("smallCount"));
  out["smallCount"] = small ? Json(static_cast<unsigned>(*small)) : Json(nullptr);
  out["texts"] = VXL_TRY(call.texts("texts"));
  out["optionalTexts"] = optional_json(VXL_TRY(call.optional_texts("optionalTexts")));
  out["flags"] = VXL_TRY(call.booleans("flags"));
  out["values"] = VXL_TRY(call.values("values"));
  out["optionalValues"] = optional_json(VXL_TRY(call.optional_values("optionalValues")));
  out["bytes"] = VXL_TRY(call.bytes("bytes"));
  out["textMap"] = VXL_TRY(call.text_map("textMap"));
  out["value"] = VXL_TRY(call.value("value"));
  out["optionalValue"] = optional_json(VXL_TRY(call.optional_value("optionalValue")));
  // Read after the other arguments and before the first emit, so a call that fails to bind sends
  // no event. The count itself is not part of the answer. Left out it means 1; 0 sends none; 3
  // sends indexes 0, 1 and 2, each with the same bound values.
  auto events = VXL_TRY(call.optional_count("events")).value_or(1);
  for (std::uint64_t i = 0; i < events; ++i)
    call.app().emit_to(call.label(), "test://bound", Json{{"index", i}, {"bound", out}});
  return out;
}

// Opens a window with a given label and page (a page of the embedded front end).
Result<Json> open_window(Call& call) {
  vxl::shell::WindowConfig definition;
  // Must be read before the title, which falls back to it: a call with only the label "a" opens
  // index.html titled "a" at 640 by 480.
  definition.label = VXL_TRY(call.text("label"));
  definition.url = VXL_TRY(call.optional_text("url")).value_or("index.html");
  definition.title = VXL_TRY(call.optional_text("title")).value_or(definition.label);
  definition.width = VXL_TRY(call.optional_number("width")).value_or(640);
  definition.height = VXL_TRY(call.optional_number("height")).value_or(480);
  VXL_TRY(call.app().windows().build(definition));
  return Json(nullptr);
}

// Hands a window the drag-drop event of a drop of these paths, as a real drop does.
Result<Json> drop_paths(Call& call) {
  auto label = VXL_TRY(call.text("label"));
  auto paths = VXL_TRY(call.texts("paths"));
  // Checked first, so that a mistyped label is answered with an error instead of an event for a
  // window that does not exist.
  if (!call.app().windows().exists(label)) return std::unexpected(vxl::shell::window_not_found(label));
  // window_event is reached through BackendHost, not App, so the app object is asked at run time
  // whether it is one; a null result becomes the command's error.
  auto* host = dynamic_cast<vxl::shell::BackendHost*>(&call.app());
  if (!host) return std::unexpected(std::string("drops need the shell"));
  vxl::shell::WindowEvent drop{label, vxl::shell::WindowEventKind::DragDrop};
  drop.paths = std::move(paths);
  host->window_event(drop);
  return Json(nullptr);
}

}  // namespace
#endif

void register_test_hook_commands(shell::CommandTable& table) {
#if VXL_TEST_HOOKS
  using shell::Audience;
  using shell::Mode;
  namespace arg = shell::arg;
  // In the order bind_arguments binds them.
  const std::vector<shell::ArgSpec> every_kind = {arg::text("text"),
                                                  arg::optional_text("optionalText"),
                                                  arg::boolean("flag"),
                                                  arg::optional_boolean("optionalFlag"),
                                                  arg::number("number"),
                                                  arg::optional_number("optionalNumber"),
                                                  arg::count("count"),
                                                  arg::optional_count("optionalCount"),
                                                  arg::optional_small_count("smallCount"),
                                                  arg::texts("texts"),
                                                  arg::optional_texts("optionalTexts"),
                                                  arg::booleans("flags"),
                                                  arg::values("values"),
                                                  arg::optional_values("optionalValues"),
                                                  arg::bytes("bytes"),
                                                  arg::text_map("textMap"),
                                                  arg::value("value"),
                                                  arg::optional_value("optionalValue"),
                                                  arg::optional_count("events")};
  table.add({.name = "test_bind_arguments",
             .mode = Mode::Sync,
             .args = every_kind,
             .body = bind_arguments,
             .audience = Audience::TestHook});
  // Same arguments and body as the command before it, differing only in mode, so a test can
  // compare binding and event order between the two ways of running.
  table.add({.name = "test_bind_arguments_async",
             .mode = Mode::Async,
             .args = every_kind,
             .body = bind_arguments,
             .audience = Audience::TestHook});
  table.add({.name = "test_open_window",
             .mode = Mode::Sync,
             .args = {arg::text("label"), arg::optional_text("url"), arg::optional_text("title"),
                      arg::optional_number("width"), arg::optional_number("height")},
             .body = open_window,
             .audience = Audience::TestHook});
  table.add({.name = "test_drop_paths",
             .mode = Mode::Sync,
             .args = {arg::text("label"), arg::texts("paths")},
             .body = drop_paths,
             .audience = Audience::TestHook});
#else
  (void)table;
#endif
}

}  // namespace vxl::app
