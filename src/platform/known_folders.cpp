/*
 * Works out the user's folders as text from environment variables, GLib and the password database,
 * each with a fallback.
 */
#include "platform/known_folders.hpp"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/temp_dir.hpp"

namespace vxl::platform {

namespace {
// An empty variable counts as unset, so callers can look at front() without a check of their own.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}
}  // namespace

std::optional<std::string> home_dir() {
  if (auto home = env("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no fixed limit. The entry's strings live in this buffer, so the
  // folder is copied out before returning.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::string(found->pw_dir);
  return std::nullopt;
}

std::string app_data_dir() {
  // A relative value is ignored and the default used, as the XDG convention asks.
  if (auto data = env("XDG_DATA_HOME"); data && data->front() == '/') return *data + "/" + kIdentifier;
  return home_dir().value_or("/") + "/.local/share/" + kIdentifier;
}

std::optional<std::string> documents_dir() {
  if (const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); docs && *docs) return std::string(docs);
  return home_dir();
}

std::string runtime_dir() {
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && runtime->front() == '/') return *runtime + "/" + kIdentifier;
  return temp_dir();
}

}  // namespace vxl::platform
