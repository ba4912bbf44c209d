#include "shell_menu/file_manager_menus.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <map>
#include <set>
#include <tuple>

#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "platform/staged_file.hpp"
#include "platform/unique_fd.hpp"
#include "shell/json.hpp"
#include "shell_menu/command_line.hpp"
#include "shell_menu/registration.hpp"
#include "platform/result.hpp"

namespace vxl::shell_menu {

namespace {

constexpr std::string_view kNautilusHead =
    R"py(# Vextrel's entries in the Nautilus right-click menu: for files of one type, the entries of
# that type. Vextrel writes this file from its menu settings, writes it anew when they change
# and removes it with the menu. Nautilus loads it through python3-nautilus.
import json
import os

import gi

for _version in ('4.0', '3.0'):
    try:
        gi.require_version('Nautilus', _version)
        break
    except ValueError:
        pass
from gi.repository import GLib, GObject, Nautilus  # noqa: E402

)py";

constexpr std::string_view kNautilusBody = R"py(

def selection(files):
    """The local paths of the selected files and their one extension, in lower case; None
    for a folder, a file without a path or an extension, or files of several types."""
    paths = []
    extensions = set()
    for info in files:
        location = info.get_location()
        path = location.get_path() if location is not None else None
        if not path or info.is_directory():
            return None
        stem, dot, extension = os.path.basename(path).rpartition('.')
        if not dot or not stem or not extension:
            return None
        extensions.add(extension.lower())
        paths.append(path)
    if len(extensions) != 1:
        return None
    return paths, extensions.pop()


def launch(arguments, paths):
    """Starts the entry's command with the files in the place of "%1", as an argument list:
    no shell reads the names."""
    argv = []
    for argument in arguments:
        if argument == '%1':
            argv.extend(paths)
        else:
            argv.append(argument)
    GLib.spawn_async(argv)


def entry(name, caption, arguments, paths):
    item = Nautilus.MenuItem(name=name, label=caption)
    item.connect('activate', lambda _item: launch(arguments, paths))
    return item


class VextrelMenu(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, *args):
        # Nautilus 43 passes the files alone, older ones the window first.
        chosen = selection(args[-1])
        if chosen is None:
            return []
        paths, extension = chosen
        items = []
        for number, cascade in enumerate(MENUS.get(extension, [])):
            name = 'Vextrel::%s::%d' % (extension, number)
            if not cascade['submenu']:
                only = cascade['items'][0]
                items.append(entry(name, only['caption'], only['arguments'], paths))
                continue
            top = Nautilus.MenuItem(name=name, label=cascade['caption'])
            submenu = Nautilus.Menu()
            top.set_submenu(submenu)
            for at, item in enumerate(cascade['items']):
                submenu.append_item(entry('%s::%d' % (name, at), item['caption'], item['arguments'], paths))
            items.append(top)
        return items
)py";

// The caption of an entry where the menu is flat (Nemo): "Convert to PNG",
// "Compress: Smallest file", the open entry and a single-entry verb ("Crop") alone.
std::string flat_caption(const VerbCascade& cascade, const VerbItem& item) {
  if (item.key == "999_open" || !cascade.submenu) return item.caption;
  if (cascade.verb == kConvertVerb) return cascade.caption + " " + item.caption;
  return cascade.caption + ": " + item.caption;
}

// The Exec line: every argument quoted as needed, the files as the field code %F.
std::string exec_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += argument == "%1" ? std::string("%F") : desktop_exec_argument(argument);
  }
  return line;
}

// The entries Nemo shows of a cascade: a convert cascade's popular group (the targets ahead of
// its first separator) and its open entry; every other cascade whole. The rest of the targets
// stays in the other menus: with no submenus, a flat row per target buried the popular ones.
std::vector<const VerbItem*> nemo_items(const VerbCascade& cascade) {
  std::vector<const VerbItem*> shown;
  bool past_popular = false;
  for (const auto& item : cascade.items) {
    bool open = item.key == "999_open";
    if (cascade.verb == kConvertVerb && !open && (past_popular || (item.separator_before && !shown.empty()))) {
      past_popular = true;
      continue;
    }
    shown.push_back(&item);
  }
  return shown;
}

// The Nautilus extension: per lower-cased source extension its cascades, read by the loader
// below. The table travels as one JSON text inside a Python string literal.
std::string nautilus_extension(const std::vector<VerbCascade>& cascades) {
  Json table = Json::object();
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& cascade : cascades) {
    std::string extension = cascade.extension;
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!seen.insert({extension, cascade.verb}).second) continue;
    Json items = Json::array();
    for (const auto& item : cascade.items) items.push_back({{"caption", item.caption}, {"arguments", item.arguments}});
    table[extension].push_back({{"caption", cascade.caption}, {"submenu", cascade.submenu}, {"items", items}});
  }
  auto text = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  return std::string(kNautilusHead) + "MENUS = json.loads(" + text(Json(text(table))) + ")\n" +
         std::string(kNautilusBody);
}

// "convert", "compress", "crop", "trim": the verb's name after "Vextrel.", in lower case.
std::string verb_word(const VerbCascade& cascade) {
  std::string word = cascade.verb.substr(cascade.verb.find('.') + 1);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

}  // namespace

std::optional<std::string> system_mime_type(const std::string& extension) {
  gboolean uncertain = FALSE;
  std::string name = "file." + extension;
  gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  if (!type) return std::nullopt;
  std::string out(type);
  g_free(type);
  if (out == "application/octet-stream" || out.find('/') == std::string::npos) return std::nullopt;
  return out;
}

std::vector<MenuFile> render_menu_files(const std::vector<VerbCascade>& cascades, const MimeLookup& mime_type) {
  std::vector<MenuFile> files;
  using NemoKey = std::tuple<std::string, std::string, std::string>;  // file stem, name, Exec line
  struct NemoGroup {
    NemoKey key;
    std::string extensions;
  };
  std::map<NemoKey, NemoGroup> nemo_groups;
  std::vector<NemoGroup*> nemo_order;
  for (const auto& cascade : cascades) {
    // KDE: a submenu per cascade (a plain entry for a single-entry verb), for the MIME type of
    // the extension.
    if (auto mime = mime_type(cascade.extension)) {
      std::string actions;
      std::string sections;
      for (std::size_t i = 0; i < cascade.items.size(); ++i) {
        const auto& item = cascade.items[i];
        const std::string action = "vxl" + std::to_string(i + 1);
        if (item.separator_before) actions += "_SEPARATOR_;";
        actions += action + ";";
        sections += "\n[Desktop Action " + action + "]\nName=" + desktop_value(item.caption) +
                    "\nExec=" + exec_line(item.arguments) + "\n";
      }
      files.push_back({.path = "kio/servicemenus/vextrel-" + verb_word(cascade) + "-" + cascade.extension + ".desktop",
                       .content = "[Desktop Entry]\nType=Service\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\nMimeType=" +
                                  desktop_value(*mime, true) + ";\nActions=" + actions + "\n" +
                                  (cascade.submenu ? "X-KDE-Submenu=" + desktop_value(cascade.caption) + "\n" : "") +
                                  sections,
                       .executable = true});
    }
    for (const auto* item : nemo_items(cascade)) {
      // Nemo: one action per entry, shown for the files of every extension whose cascade has
      // the same entry at the same place (Nemo orders actions by file name).
      std::string name = flat_caption(cascade, *item), exec = exec_line(item->arguments);
      std::string stem = "vextrel-" + verb_word(cascade) + (item->key.empty() ? "" : "-" + item->key);
      NemoKey key{stem, name, exec};
      auto& group = nemo_groups[key];
      if (group.extensions.empty()) {
        group.key = std::move(key);
        nemo_order.push_back(&group);
      }
      group.extensions += desktop_value(cascade.extension, true) + ";";
    }
  }
  std::map<std::string, int> stems;
  for (const auto* group : nemo_order) {
    // The same place with another caption or command elsewhere gets a file of its own.
    const auto& [stem, name, exec] = group->key;
    int seen = stems[stem]++;
    std::string path = "nemo/actions/" + stem + (seen ? "-" + std::to_string(seen + 1) : "") + ".nemo_action";
    files.push_back({.path = path,
                     .content = "[Nemo Action]\nName=" + desktop_value(name) + "\nExec=" + exec +
                                "\nSelection=notnone\nExtensions=" + group->extensions + "\nQuote=double\n",
                     .executable = false});
  }
  if (!cascades.empty())
    files.push_back(
        {.path = std::string(kNautilusExtension), .content = nautilus_extension(cascades), .executable = false});
  return files;
}

MenuFilesPlace default_menu_files_place() {
  std::string data_home;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    data_home = xdg;
  else
    data_home = platform::home_dir().value_or("/") + "/.local/share";
  return {.data_home = data_home, .record_file = platform::app_data_dir() + "/shell-menu-files.json"};
}

namespace {

// The shape of the menus this program renders. Menus of another shape (an earlier version's
// Nautilus scripts) count as missing, so that the next registration renders them anew even
// when the description and the program path are unchanged.
constexpr int kMenuLayout = 2;

struct Record {
  std::vector<std::string> files;
  std::vector<std::string> folders;  // created by us, deepest last
  int layout = 1;                    // a record without the member is of the first shape
};

Record read_record(const std::string& path) {
  Record record;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return record;
  std::string text;
  char buffer[8192];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  auto json = Json::parse(text, nullptr, false);
  if (!json.is_object()) return record;
  if (auto layout = json.find("layout"); layout != json.end() && layout->is_number_integer())
    record.layout = layout->get<int>();
  for (const char* member : {"files", "folders"}) {
    auto found = json.find(member);
    if (found == json.end() || !found->is_array()) continue;
    for (const auto& entry : *found)
      if (entry.is_string() && entry.get<std::string>().starts_with('/'))
        (std::string_view(member) == "files" ? record.files : record.folders).push_back(entry.get<std::string>());
  }
  return record;
}

std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

Result<void> write_file(const std::string& path, const std::string& content, bool executable) {
  auto staged =
      platform::StagedFile::create({.folder = parent_of(path),
                                    .next_name = [] { return ".vextrel-menu-" + std::to_string(::getpid()) + ".tmp"; },
                                    .attempts = 1,
                                    .mode = static_cast<mode_t>(executable ? 0755 : 0644)});
  if (!staged)
    return std::unexpected(path + ": " + platform::os_error_text(staged.error().error ? staged.error().error : EEXIST));
  // The mode is asked for before the umask; a service menu must be executable to be shown.
  if (::fchmod(staged->fd(), executable ? 0755 : 0644) != 0)
    return std::unexpected(path + ": " + platform::last_os_error_text());
  if (auto wrote = staged->write(content); !wrote)
    return std::unexpected(path + ": " + platform::os_error_text(wrote.error()));
  if (auto moved = staged->commit(path); !moved)
    return std::unexpected(path + ": " + platform::os_error_text(moved.error()));
  return {};
}

// A regular file (not a link) that holds `content` with the mode it would be written with: a
// rendering that changes nothing writes nothing.
bool already_written(const std::string& path, const std::string& content, bool executable) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & 07777) != (executable ? 0755u : 0644u)) return false;
  if (static_cast<std::size_t>(info.st_size) != content.size()) return false;
  std::string held(content.size(), '\0');
  std::size_t got = 0;
  while (got < held.size()) {
    ssize_t n = ::read(fd.get(), held.data() + got, held.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return held == content;
}

Result<void> make_folders(const std::string& folder, Record& record) {
  std::vector<std::string> missing;
  for (std::string at = folder; !at.empty() && at != "/"; at = parent_of(at)) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) == 0) break;
    missing.push_back(at);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST)
      return std::unexpected(*it + ": " + platform::last_os_error_text());
    record.folders.push_back(*it);
  }
  return {};
}

}  // namespace

Result<void> publish_menu_files(const MenuFilesPlace& place, const std::vector<MenuFile>& files) {
  Record old = read_record(place.record_file);
  Record record;
  // The folders made for the last menus stay ours while they exist.
  for (const auto& folder : old.folders) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0) record.folders.push_back(folder);
  }
  // The new files replace the old ones in place first: a file manager reading meanwhile sees
  // the old entry or the new one, never a missing menu.
  std::set<std::string> written;
  Result<void> outcome;
  for (const auto& file : files) {
    const std::string path = place.data_home + "/" + file.path;
    if (auto made = make_folders(parent_of(path), record); !made) {
      outcome = std::unexpected(made.error());
      break;
    }
    if (already_written(path, file.content, file.executable)) {
      // unchanged
    } else if (auto wrote = write_file(path, file.content, file.executable); !wrote) {
      outcome = std::unexpected(wrote.error());
      break;
    }
    if (written.insert(path).second) record.files.push_back(path);
  }
  // Then what the last menus had and these have not; after a failure the old files stay
  // listed, so that the next publish or an unregister still finds them.
  for (const auto& path : old.files) {
    if (written.contains(path)) continue;
    if (!outcome || (::unlink(path.c_str()) != 0 && errno != ENOENT)) record.files.push_back(path);
  }
  // Only folders we made, and only when nothing else has come into them.
  std::vector<std::string> kept;
  for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it)
    if (::rmdir(it->c_str()) != 0) kept.insert(kept.begin(), *it);
  record.folders = std::move(kept);
  if (record.files.empty()) {
    ::unlink(place.record_file.c_str());
    return outcome;
  }
  Json json{{"layout", kMenuLayout}, {"files", record.files}, {"folders", record.folders}};
  Record not_ours;  // the application data folder is not the menus' to remove
  VXL_TRY(make_folders(parent_of(place.record_file), not_ours));
  VXL_TRY(write_file(place.record_file, json.dump(1) + "\n", false));
  return outcome;
}

std::optional<std::vector<MenuPlace>> rendered_menu_places(const MenuFilesPlace& place) {
  Record record = read_record(place.record_file);
  if (record.files.empty() || record.layout != kMenuLayout) return std::nullopt;
  static const std::array<std::pair<const char*, const char*>, 3> kFolders{
      {{"KDE", "kio/servicemenus"}, {"Nemo", "nemo/actions"}, {"Nautilus", "nautilus-python/extensions"}}};
  std::vector<MenuPlace> places;
  for (const auto& path : record.files) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    for (const auto& [manager, folder] : kFolders) {
      std::string root = place.data_home + "/" + folder;
      if (!path.starts_with(root + "/")) continue;
      MenuPlace found{manager, root};
      if (std::find(places.begin(), places.end(), found) == places.end()) places.push_back(std::move(found));
    }
  }
  // In a fixed order, whatever order the files were recorded in.
  std::vector<MenuPlace> ordered;
  for (const auto& [manager, folder] : kFolders)
    for (const auto& found : places)
      if (found.file_manager == manager) ordered.push_back(found);
  return ordered;
}

}  // namespace vxl::shell_menu
