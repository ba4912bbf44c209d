// plugin:path|… — path helpers over POSIX text, and the folders the program knows.
#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/known_folders.hpp"
#include "platform/temp_dir.hpp"
#include "shell/components/path_text.hpp"
#include "shell/components/registration.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

// A folder that is not configured falls back to the home folder, so none is left only when home is
// unknown too. GLib owns the returned text, hence the copy.
std::optional<std::string> special(GUserDirectory which) {
  if (const char* dir = g_get_user_special_dir(which); dir && *dir) return std::string(dir);
  return platform::home_dir();
}

std::string cache_dir() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // Only an absolute XDG_CACHE_HOME counts, as the XDG rules demand; a relative one would depend
  // on the working directory.
  if (cache && *cache == '/') return std::string(cache) + "/" + platform::kIdentifier;
  return platform::home_dir().value_or("/") + "/.cache/" + platform::kIdentifier;
}

// Turns the page's folder name into a path. "appData" and "appConfig" are the same folder. An
// unknown name and a known folder that can't be found on this system give different errors.
Result<std::string> base_directory(std::string_view name) {
  std::optional<std::string> dir;
  if (name == "temp")
    dir = platform::temp_dir();
  else if (name == "appData" || name == "appConfig")
    dir = platform::app_data_dir();
  else if (name == "appCache")
    dir = cache_dir();
  else if (name == "home")
    dir = platform::home_dir();
  else if (name == "document")
    dir = platform::documents_dir();
  else if (name == "download")
    dir = special(G_USER_DIRECTORY_DOWNLOAD);
  else if (name == "desktop")
    dir = special(G_USER_DIRECTORY_DESKTOP);
  else
    return std::unexpected(fmt::format("Unknown base directory {}", name));
  if (!dir) return std::unexpected(fmt::format("The {} folder is not known on this system", name));
  return *dir;
}

// getcwd fails with ERANGE while the buffer is too small, so the size doubles from 4096 to 8192
// and on. Any other failure, such as a working directory that was removed, gives "/", so that
// callers still get an absolute path.
std::string working_dir() {
  std::string buffer(4096, '\0');
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  // Going through c_str() ends the text at the first NUL; returning the buffer itself would keep
  // its zero padding.
  return buffer.c_str();
}

}  // namespace

// Apart from `resolve_directory` and `resolve`, which need the known folders or the working
// directory, these handlers only pass text to the functions in `paths`.
void register_path_operations(Shell& shell) {
  auto& table = shell.components();
  table.add("plugin:path|resolve_directory", Mode::Sync, [](Call& call) -> Result<Json> {
    auto directory = VXL_TRY(call.text("directory"));
    auto path = VXL_TRY(call.optional_text("path"));
    auto base = VXL_TRY(base_directory(directory));
    // Without a path the folder is returned just as it was found; the join below is what
    // normalises.
    if (!path || path->empty()) return base;
    // Only names below the folder: the answer must stay inside it.
    auto normal = paths::normalize(*path);
    // Testing the normalised text lets harmless ".." through: "a/../b" becomes "b" and passes,
    // while "a/../../b" becomes "../b" and is refused. The slash in "../" matters, since a name
    // such as "..x" is valid. Absolute paths are refused because joining would quietly turn "/etc"
    // into a folder below the base.
    if (paths::is_absolute(*path) || normal == ".." || normal.starts_with("../"))
      return std::unexpected(fmt::format("Invalid relative path {}", *path));
    return paths::join({base, normal});
  });
  table.add("plugin:path|join", Mode::Sync,
            [](Call& call) -> Result<Json> { return paths::join(VXL_TRY(call.texts("paths"))); });
  // The working directory is read anew at each call, so a change of it takes effect at once.
  table.add("plugin:path|resolve", Mode::Sync,
            [](Call& call) -> Result<Json> { return paths::resolve(VXL_TRY(call.texts("paths")), working_dir()); });
  table.add("plugin:path|normalize", Mode::Sync,
            [](Call& call) -> Result<Json> { return paths::normalize(VXL_TRY(call.text("path"))); });
  table.add("plugin:path|dirname", Mode::Sync,
            [](Call& call) -> Result<Json> { return paths::dirname(VXL_TRY(call.text("path"))); });
  table.add("plugin:path|basename", Mode::Sync, [](Call& call) -> Result<Json> {
    auto path = VXL_TRY(call.text("path"));
    // A missing "ext" becomes the empty text, for which basename removes nothing.
    auto ext = VXL_TRY(call.optional_text("ext"));
    return paths::basename(path, ext.value_or(""));
  });
  table.add("plugin:path|extname", Mode::Sync,
            [](Call& call) -> Result<Json> { return paths::extname(VXL_TRY(call.text("path"))); });
  table.add("plugin:path|is_absolute", Mode::Sync,
            [](Call& call) -> Result<Json> { return paths::is_absolute(VXL_TRY(call.text("path"))); });
}

}  // namespace vxl::shell
