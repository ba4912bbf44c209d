/*
 * Provides quick convert's desktop services and packs them into a QuickDesktop of callables.
 * Notifications go straight to the session bus: one blocking call asks the server what it can
 * show, and a second sends the text in the form that answer calls for. Reveal and prompt instead
 * run an operation from the shell's component table, and allow goes to the shell's file-access
 * state. The callables hold a reference to the shell, so the shell has to outlive them.
 */
#include "quick/desktop_dbus.hpp"

#include <gio/gio.h>

#include <memory>

#include "shell/components/file_scope.hpp"
#include "platform/result.hpp"

namespace vxl::quick {

namespace {

// unique_ptr skips its deleter for a null pointer. That matters here, since GLib's free and unref
// functions for these types do not take null.
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Applies to each call on its own: a server that answers neither GetCapabilities nor Notify holds
// the thread for about 20 seconds.
constexpr int kCallTimeoutMs = 10000;

std::string text_of(const ErrorPtr& error) { return error && error->message ? error->message : "unknown D-Bus error"; }

// A failed query counts as no markup, so the body is then sent as it stands; the error is owned
// here only to be freed.
bool reads_markup(GDBusConnection* bus) {
  GError* raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(bus, kService, kPath, kService, "GetCapabilities", nullptr,
                                               G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                               &raw));
  ErrorPtr error(raw);
  if (!reply) return false;
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(as)", &iter);
  bool markup = false;
  const gchar* capability = nullptr;
  // "&s" borrows each string from the reply, so nothing is freed per item, but the reply has to
  // live through the loop.
  while (g_variant_iter_loop(iter, "&s", &capability))
    if (g_strcmp0(capability, "body-markup") == 0) markup = true;
  g_variant_iter_free(iter);
  return markup;
}

// Runs one operation of the shell's components as the program itself (no calling window, so
// a dialog has no parent).
Result<Json> run_component(shell::Shell& shell, const std::string& name, Json args) {
  const auto* command = shell.components().find(name);
  if (!command) return std::unexpected("Command " + name + " not found");
  shell::Call call(shell, name, "", std::move(args));
  return command->spec.body(call);
}

}  // namespace

Result<void> send_desktop_notification(const std::string& title, const std::string& body) {
  GError* raw = nullptr;
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr bus_error(raw);
  if (!bus) return std::unexpected(text_of(bus_error));
  std::string shown = body;
  if (reads_markup(bus.get())) {
    std::unique_ptr<gchar, decltype(&g_free)> escaped(g_markup_escape_text(body.c_str(), -1), &g_free);
    shown = escaped.get();
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  raw = nullptr;
  // g_variant_new consumes both builders and the call consumes the floating tuple, so none of them
  // is released here. The id in the server's reply is not kept.
  VariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", "Vextrel", 0u, "", title.c_str(), shown.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw));
  ErrorPtr error(raw);
  if (!reply) return std::unexpected(text_of(error));
  return {};
}

QuickDesktop program_desktop(shell::Shell& shell) {
  QuickDesktop desktop;
  desktop.notify = send_desktop_notification;
  desktop.reveal = [&shell](const std::vector<std::string>& paths) -> Result<void> {
    // VXL_TRY hands a failure back to the caller; the value of a success is dropped.
    auto done = VXL_TRY(run_component(shell, "plugin:opener|reveal_item_in_dir", Json{{"paths", paths}}));
    return {};
  };
  desktop.prompt = [&shell](const std::string& title, const std::string& message,
                            const std::vector<std::string>& buttons) -> Result<std::optional<std::size_t>> {
    auto pressed = run_component(shell, "plugin:dialog|message",
                                 Json{{"title", title}, {"message", message}, {"kind", "info"}, {"buttons", buttons}});
    if (!pressed) return std::unexpected(pressed.error());
    // An answer that is not an unsigned number becomes an empty optional, which callers can tell
    // apart from a failed prompt.
    if (!pressed->is_number_unsigned()) return std::nullopt;
    return pressed->get<std::size_t>();
  };
  desktop.allow = [&shell](const std::string& path, bool recursive) {
    // The components come after quick convert at start-up; until then nothing is allowed.
    if (shell.states().has<shell::FileAccess>())
      (void)shell.state<shell::FileAccess>().allow_path(path, recursive);  // a refusal shows at the access
  };
  return desktop;
}

}  // namespace vxl::quick
