// plugin:window|… — the calling window's own operations, run on the main thread.
#include "shell/components/registration.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

Json size_json(const Size& size) { return Json{{"width", size.width}, {"height", size.height}}; }
Json position_json(const Position& position) { return Json{{"x", position.x}, {"y", position.y}}; }

// No monitor becomes JSON null, and so does an empty monitor name, so the page can tell "unknown"
// from a real value.
Json monitor_json(const std::optional<Monitor>& monitor) {
  if (!monitor) return nullptr;
  return Json{
      {"name", monitor->name.empty() ? Json(nullptr) : Json(monitor->name)},
      {"size", size_json(monitor->size)},
      {"position", position_json(monitor->position)},
      {"workArea", {{"position", position_json(monitor->work_position)}, {"size", size_json(monitor->work_size)}}},
      {"scaleFactor", monitor->scale}};
}

// Turns a window result into a command's answer: an error passes through unchanged, success
// without a value becomes null, and any other value must be one Json can be built from. Sizes,
// positions and monitors go through their own functions above instead.
template <class T, class E>
Result<Json> answer(Result<T, E> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  // Has to be decided at compile time, since a void result holds no value to build Json from in
  // the other branch.
  if constexpr (std::is_same_v<T, void>) {
    return nullptr;
  } else {
    // The parentheses matter: braces could be read as an initializer list and wrap the value in a
    // one-element array.
    return Json(std::move(*result));
  }
}

// Window work belongs to the main thread; a synchronous operation is already there.
template <class F>
Body on_main(F f) {
  // `f` is copied because the body outlives the registration call. The inner lambda may capture by
  // reference, since its result is handed back before this body returns.
  return [f](Call& call) -> Result<Json> {
    return call.app().call_on_main([&]() -> Result<Json> { return f(call, call.app().windows(), call.label()); });
  };
}

}  // namespace

// Each operation gets its window label from the call itself, not from the arguments, so a page
// cannot name another window here.
void register_window_operations(Shell& shell) {
  auto& table = shell.components();
  // The full name, such as "plugin:window|close", has the same form as the keys Grants::parse
  // builds. Mode::Sync makes dispatch run the body and respond before it returns.
  auto add = [&](const char* name, auto f) { table.add(std::string("plugin:window|") + name, Mode::Sync, on_main(f)); };

  add("close", [](Call&, Windows& w, const std::string& label) { return answer(w.close(label)); });
  add("destroy", [](Call&, Windows& w, const std::string& label) { return answer(w.destroy(label)); });
  add("show", [](Call&, Windows& w, const std::string& label) { return answer(w.show(label)); });
  add("hide", [](Call&, Windows& w, const std::string& label) { return answer(w.hide(label)); });
  add("set_focus", [](Call&, Windows& w, const std::string& label) { return answer(w.focus(label)); });
  add("center", [](Call&, Windows& w, const std::string& label) { return answer(w.center(label)); });
  add("set_title", [](Call& call, Windows& w, const std::string& label) -> Result<Json> {
    auto title = VXL_TRY(call.text("title"));
    return answer(w.set_title(label, title));
  });
  // Both numbers are read before the window is touched, so a bad height does not leave a
  // half-applied size.
  add("set_size", [](Call& call, Windows& w, const std::string& label) -> Result<Json> {
    auto width = VXL_TRY(call.number("width"));
    auto height = VXL_TRY(call.number("height"));
    return answer(w.set_size(label, Size{width, height}));
  });
  add("set_resizable", [](Call& call, Windows& w, const std::string& label) -> Result<Json> {
    auto resizable = VXL_TRY(call.boolean("resizable"));
    return answer(w.set_resizable(label, resizable));
  });
  add("title", [](Call&, Windows& w, const std::string& label) { return answer(w.title(label)); });
  add("is_visible", [](Call&, Windows& w, const std::string& label) { return answer(w.is_visible(label)); });
  add("is_minimized", [](Call&, Windows& w, const std::string& label) { return answer(w.is_minimized(label)); });
  add("is_maximized", [](Call&, Windows& w, const std::string& label) { return answer(w.is_maximized(label)); });
  add("is_focused", [](Call&, Windows& w, const std::string& label) { return answer(w.is_focused(label)); });
  add("scale_factor", [](Call&, Windows& w, const std::string& label) { return answer(w.scale_factor(label)); });
  // The return type is written out so that an error from VXL_TRY and the Json of a size can both
  // be returned.
  add("inner_size", [](Call&, Windows& w, const std::string& label) -> Result<Json> {
    return size_json(VXL_TRY(w.inner_size(label)));
  });
  add("outer_size", [](Call&, Windows& w, const std::string& label) -> Result<Json> {
    return size_json(VXL_TRY(w.outer_size(label)));
  });
  add("outer_position", [](Call&, Windows& w, const std::string& label) -> Result<Json> {
    return position_json(VXL_TRY(w.outer_position(label)));
  });
  add("current_monitor", [](Call&, Windows& w, const std::string& label) -> Result<Json> {
    return monitor_json(VXL_TRY(w.current_monitor(label)));
  });
  // The label goes unused because the primary monitor does not depend on the calling window.
  add("primary_monitor",
      [](Call&, Windows& w, const std::string&) -> Result<Json> { return monitor_json(w.primary_monitor()); });
}

}  // namespace vxl::shell
