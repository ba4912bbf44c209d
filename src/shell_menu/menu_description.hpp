#pragma once
// The menu description the front end sends: the two records the verb writer reads out of it
// (`ShellMenu` with its `MenuLabels`), their reader, and the step with which
// `ensure_shell_menu` switches the whole menu on.
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl::shell_menu {

struct MenuLabels {
  std::string convert_to;
  std::string compress;
  std::string open;
  std::string balanced;
  std::string smallest;
  std::string needs;  // every "{tool}" stands for the missing tools
  // The captions of the single-entry verbs; older descriptions carry none and get these.
  std::string crop = "Crop";
  std::string trim = "Trim";
};

// Both maps iterate in byte order of their keys, whatever order the object had.
struct ShellMenu {
  MenuLabels labels;
  std::map<std::string, std::vector<std::string>> popular;
  std::map<std::string, std::vector<std::vector<std::string>>> targets;
  std::vector<std::string> compress;  // in the order given, duplicates kept
  bool compress_enabled = true;
  // The caption of a target format, as the converter labels it; a format without one is shown
  // upper-cased.
  std::map<std::string, std::string> format_labels;
  // The source extensions whose files the quick editor crops or trims, in the order given.
  std::vector<std::string> crop;
  std::vector<std::string> trim;
};

// An object by member names, or an array by position; the first problem answers the reader's
// message (the missing member, or the kind found against the kind expected). Texts that would
// change a command line, a key path or a file name (control characters, blanks, quotation
// marks, "\", "/", "%", ";", more than 255 bytes) are refused too, before anything is written.
[[nodiscard]] Result<ShellMenu> read_shell_menu(const Json& value);

// Sets `enabled` and `compressEnabled` to true on an object; anything else is
// "Invalid right-click menu".
[[nodiscard]] Result<Json> normalize_shell_menu_settings(Json menu);

}  // namespace vxl::shell_menu
