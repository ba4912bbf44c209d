// plugin:dialog|… — open, save and message dialogs. Whatever the user picks or names joins
// the run-time file scope, so the window can then read or write it.
#include <fmt/format.h>
#include <glib.h>

#include <memory>

#include "shell/components/dialog_answers.hpp"
#include "shell/components/dialogs.hpp"
#include "shell/components/file_scope.hpp"
#include "shell/components/registration.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

// An absent list means no filters, while a single item of the wrong shape refuses the whole call.
// The extensions may be left out, which gives a filter with a name and an empty list.
Result<std::vector<DialogFilter>> read_filters(const Call& call) {
  std::vector<DialogFilter> out;
  auto given = VXL_TRY(call.optional_values("filters"));
  if (!given) return out;
  for (const auto& item : *given) {
    auto refuse = [&] { return std::unexpected(call.mismatch("filters", invalid_type(item, "struct DialogFilter"))); };
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string()) return refuse();
    DialogFilter filter{item["name"].get<std::string>(), {}};
    if (auto it = item.find("extensions"); it != item.end()) {
      if (!it->is_array()) return refuse();
      for (const auto& ext : *it) {
        if (!ext.is_string()) return refuse();
        filter.extensions.push_back(ext.get<std::string>());
      }
    }
    out.push_back(std::move(filter));
  }
  return out;
}

// The managed state with the one host that serves every dialog here. It stays null when neither
// the answer queue nor GTK supplies a host, so users test it first.
struct Dialogs {
  std::unique_ptr<DialogHost> host;
};

Result<DialogHost*> host_of(const Call& call) {
  auto& dialogs = call.app().state<Dialogs>();
  if (!dialogs.host) return std::unexpected(std::string("Dialogs cannot be shown without a display"));
  return dialogs.host.get();
}

}  // namespace

// "my_file" becomes "my__file".
std::string literal_button_label(std::string_view text) {
  std::string label;
  label.reserve(text.size());
  for (char c : text) {
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

void answer_script_dialog(App& app, ScriptDialog dialog, std::function<void(bool)> answer) {
  // Mutable, since the captured answer is moved out again below: from a const capture that move
  // would silently copy and leave a copy to be destroyed on the pool's thread. The app is held by
  // reference and must outlive the task.
  app.spawn([&app, dialog = std::move(dialog), answer = std::move(answer)]() mutable {
    MessageRequest request;
    request.message = dialog.message;
    request.title = dialog.title;
    // GTK binds its own text domain when it starts; elsewhere these stay as written.
    request.buttons.emplace_back(g_dgettext("gtk30", "_OK"));
    if (dialog.confirmation) request.buttons.emplace_back(g_dgettext("gtk30", "_Cancel"));
    // These labels carry GTK's own access-key marks, so their underscores must not be doubled.
    request.mnemonics = true;
    auto& dialogs = app.state<Dialogs>();
    auto pressed = dialogs.host ? dialogs.host->message(dialog.label, request) : std::nullopt;
    // Only OK, at index 0, confirms. Cancel at index 1, a dialog closed without a button and a
    // missing host all give false.
    bool confirmed = pressed == std::size_t{0};
    // The answer is moved to the main thread whole: WebKit's dialog must be let go there.
    app.post([answer = std::move(answer), confirmed] { answer(confirmed); });
  });
}

void register_dialog_operations(Shell& shell) {
  auto& dialogs = shell.states().manage<Dialogs>();
  // The answer queue goes first: when there is one, no GTK host is made and no test waits for a
  // real window.
  dialogs.host = DialogAnswers::from_environment();
#ifdef VXL_GTK_DIALOGS
  if (!dialogs.host) dialogs.host = make_gtk_dialog_host(shell);
#endif
  auto& table = shell.components();

  table.add("plugin:dialog|open", Mode::Async, [](Call& call) -> Result<Json> {
    OpenRequest request;
    request.title = VXL_TRY(call.optional_text("title"));
    request.default_path = VXL_TRY(call.optional_text("defaultPath"));
    request.directory = VXL_TRY(call.optional_boolean("directory")).value_or(false);
    request.multiple = VXL_TRY(call.optional_boolean("multiple")).value_or(false);
    request.filters = VXL_TRY(read_filters(call));
    // Looked up after the arguments are read, so a malformed request is reported as such even
    // without a display.
    auto* host = VXL_TRY(host_of(call));
    auto picked = host->open(call.label(), request);
    // A picked folder joins the scope with what lies below it; that is decided by what is on disk,
    // not by the request's `directory`.
    auto& access = call.app().state<FileAccess>();
    // A path that cannot be made canonical stays outside the scope: its access is refused then.
    for (const auto& path : picked) (void)access.allow_handed_over(path);
    // Three shapes of answer: null for a cancel, a list when `multiple` was asked for, even with
    // one pick, and otherwise the bare path.
    if (picked.empty()) return nullptr;
    if (request.multiple) return Json(picked);
    return picked.front();
  });
  table.add("plugin:dialog|save", Mode::Async, [](Call& call) -> Result<Json> {
    SaveRequest request;
    request.title = VXL_TRY(call.optional_text("title"));
    request.default_path = VXL_TRY(call.optional_text("defaultPath"));
    request.filters = VXL_TRY(read_filters(call));
    auto* host = VXL_TRY(host_of(call));
    auto named = host->save(call.label(), request);
    // On a cancel nothing joins the file scope.
    if (!named) return nullptr;
    (void)call.app().state<FileAccess>().allow_path(*named, false);  // as for open: refused at the access
    return *named;
  });
  table.add("plugin:dialog|message", Mode::Async, [](Call& call) -> Result<Json> {
    MessageRequest request;
    request.message = VXL_TRY(call.text("message"));
    request.title = VXL_TRY(call.optional_text("title"));
    // The text is not checked here; the GTK dialogs show any kind other than "error" and "warning"
    // as information.
    request.kind = VXL_TRY(call.optional_text("kind")).value_or("info");
    request.buttons = VXL_TRY(call.texts("buttons"));
    if (request.buttons.empty() || request.buttons.size() > 3)
      return std::unexpected(std::string("A message dialog needs one to three buttons"));
    auto* host = VXL_TRY(host_of(call));
    auto pressed = host->message(call.label(), request);
    // The page gets the index into its own button list, 0 to 2, or null when the dialog was closed
    // without a button.
    return pressed ? Json(*pressed) : Json(nullptr);
  });
}

}  // namespace vxl::shell
