#pragma once
// The verb tree rendered into the file managers' own per-user menus, since no file manager
// here reads the key tree: KDE service menus (one file per verb and source format, a submenu
// with the cascade's caption, or the one entry of crop and trim), Nemo actions (one per entry,
// matched by extension; the Nemo of this system has no submenus for actions, so a convert
// cascade gives only its popular group and its open entry) and one Nautilus extension for
// python3-nautilus (Nautilus scripts cannot be limited to a file type: the extension holds every
// extension's cascades and shows, for a selection of one type, that type's, nested as they
// are). The files written are recorded, and the next rendering, or the removal, deletes exactly
// those; a file that already holds what would be written is left alone.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell_menu/registration.hpp"
#include "shell_menu/verb_tree.hpp"
#include "platform/result.hpp"

namespace vxl::shell_menu {

// The Nautilus extension, below the data folder.
inline constexpr std::string_view kNautilusExtension = "nautilus-python/extensions/vextrel.py";

struct MenuFile {
  std::string path;  // below the data folder
  std::string content;
  bool executable = false;
};

// The MIME type of files with the extension, none when the system does not know one.
using MimeLookup = std::function<std::optional<std::string>(const std::string& extension)>;
std::optional<std::string> system_mime_type(const std::string& extension);

std::vector<MenuFile> render_menu_files(const std::vector<VerbCascade>& cascades, const MimeLookup& mime_type);

struct MenuFilesPlace {
  std::string data_home;    // $XDG_DATA_HOME, else ~/.local/share
  std::string record_file;  // the list of what was written
};
MenuFilesPlace default_menu_files_place();

// Writes `files` over the last ones, then removes what the record lists and `files` has not,
// and records them (and the folders it had to create). With no files the record goes too.
[[nodiscard]] Result<void> publish_menu_files(const MenuFilesPlace& place, const std::vector<MenuFile>& files);

// The file managers the last rendering wrote for, with their folders; none when nothing is
// recorded or a recorded file is missing.
std::optional<std::vector<MenuPlace>> rendered_menu_places(const MenuFilesPlace& place);

}  // namespace vxl::shell_menu
