// plugin:opener|… and plugin:shell|open — addresses opened with the system's handler within
// the opener's scope, and files shown in the file manager.
#include <fmt/format.h>
#include <gio/gio.h>

#include <memory>

#include "shell/components/file_scope.hpp"
#include "shell/components/path_text.hpp"
#include "shell/components/registration.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

// unique_ptr skips its deleter for null, so an ErrorPtr may wrap an error pointer that GLib left
// unset.
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// An entry that is not an object, or whose "url" is missing or not a string, matches nothing,
// whether it stands in the allow or the deny list.
bool url_entry_matches(const Json& entry, std::string_view url) {
  if (!entry.is_object()) return false;
  auto it = entry.find("url");
  return it != entry.end() && it->is_string() && url_matches(it->get<std::string>(), url);
}

// Deny entries are tried first, so one match there outweighs every allow entry. With no matching
// allow entry the answer is no, which makes an empty scope refuse all addresses.
bool scope_allows_url(const Scope& scope, std::string_view url) {
  for (const auto& entry : scope.deny)
    if (url_entry_matches(entry, url)) return false;
  for (const auto& entry : scope.allow)
    if (url_entry_matches(entry, url)) return true;
  return false;
}

// Does no scope check of its own: open_url checks before calling it, and the reveal operation
// passes a folder address it built itself. Success is a JSON null.
Result<Json> launch(const std::string& uri) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
    ErrorPtr error(raw);
    return std::unexpected(fmt::format("Couldn’t open {}: {}", uri, error ? error->message : "no handler"));
  }
  return nullptr;
}

// g_filename_to_uri escapes special characters and needs an absolute path; when it fails the
// result is an empty string. The returned text belongs to the caller, hence g_free.
std::string file_uri(const std::string& path) {
  std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr), &g_free);
  return uri ? std::string(uri.get()) : std::string();
}

Result<Json> open_url(const Shell& shell, const Call& call, std::string_view key, const std::string& url) {
  // A local copy, because the opener's entries may be appended below and must not end up in the
  // grant itself.
  Scope scope = shell.grants().scope_for(call.label(), key);
  if (key != "plugin:opener|open_url") {
    // `shell|open` follows the opener's address rules although its own grant has no scope.
    const auto opener = shell.grants().global_scope("opener");
    scope.allow.insert(scope.allow.end(), opener.allow.begin(), opener.allow.end());
    // The deny entries are merged along with the allow entries; without them `shell|open` would
    // open addresses that the opener refuses.
    scope.deny.insert(scope.deny.end(), opener.deny.begin(), opener.deny.end());
  }
  if (!scope_allows_url(scope, url)) return std::unexpected(fmt::format("Not allowed to open url {}", url));
  return launch(url);
}

// FileManager1.ShowItems over the session bus; false when no file manager answers.
bool show_items(const std::vector<std::string>& uris) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (!bus) return false;
  // g_bus_get_sync hands out a reference that has to be given back; other holders of the shared
  // connection keep theirs.
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> owned(
      bus, reinterpret_cast<decltype(&g_object_unref)>(g_object_unref));
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& uri : uris) g_variant_builder_add(&builder, "s", uri.c_str());
  // GLib expects the error pointer to be null on entry. The earlier error, if there was one,
  // already belongs to `error`.
  raw = nullptr;
  // g_variant_new consumes the builder and the call takes over the floating arguments, so neither
  // is freed here. The call blocks for at most 5000 ms, after which the caller falls back to
  // opening the folder.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &builder, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
  ErrorPtr call_error(raw);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

// The handlers keep a reference to `shell`, so it must outlive the operations in its table.
void register_opener_operations(Shell& shell) {
  auto& table = shell.components();
  table.add("plugin:opener|open_url", Mode::Async, [&shell](Call& call) -> Result<Json> {
    return open_url(shell, call, "plugin:opener|open_url", VXL_TRY(call.text("url")));
  });
  // This operation carries the address in "path", not in "url"; apart from the key and the merged
  // scope it runs the same code as `open_url`.
  table.add("plugin:shell|open", Mode::Async, [&shell](Call& call) -> Result<Json> {
    return open_url(shell, call, "plugin:shell|open", VXL_TRY(call.text("path")));
  });
  table.add("plugin:opener|reveal_item_in_dir", Mode::Async, [](Call& call) -> Result<Json> {
    auto paths = VXL_TRY(call.texts("paths"));
    // The fallback at the end takes the first path, so the list must not be empty.
    if (paths.empty()) return std::unexpected(std::string("No paths to reveal"));
    std::vector<std::string> uris;
    std::vector<std::string> canonical;
    for (const auto& path : paths) {
      // Showing a file reads nothing of it, so the file-access scopes do not apply; the
      // path must exist and be absolute.
      auto real = canonical_path(path, FinalLink::Keep);
      // One bad path refuses the whole call before anything is shown, so there is no partly done
      // result.
      if (!real || !g_file_test(real->c_str(), G_FILE_TEST_EXISTS))
        return std::unexpected(fmt::format("Path does not exist: {}", path));
      canonical.push_back(*real);
      uris.push_back(file_uri(*real));
    }
    if (show_items(uris)) return nullptr;
    // The fallback opens a single folder and selects nothing: for "/a/x" and "/b/y" it opens "/a".
    return launch(file_uri(paths::dirname(canonical.front())));
  });
}

}  // namespace vxl::shell
