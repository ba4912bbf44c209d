#pragma once
// The verb tree read back the way a file manager reads it: per extension its cascades with
// their captions and, per entry, the caption, whether a separator stands above it and the
// command line split into its arguments ("%1" where the files go). A single-entry verb (crop,
// trim) reads as a cascade without a submenu whose one item is the verb itself.
#include <string>
#include <vector>

#include "platform/registry.hpp"

namespace vxl::shell_menu {

struct VerbItem {
  std::string key;  // the entry's key name (001_webp, 999_open, 1_balanced)
  std::string caption;
  bool separator_before = false;
  std::vector<std::string> arguments;  // the program first
};

struct VerbCascade {
  std::string extension;  // without the dot, as written
  std::string verb;       // one of kVerbs
  std::string caption;
  bool submenu = true;
  std::vector<VerbItem> items;  // in key-name order, as the menu shows them
};

std::vector<VerbCascade> read_verb_tree(platform::Registry& registry);

}  // namespace vxl::shell_menu
