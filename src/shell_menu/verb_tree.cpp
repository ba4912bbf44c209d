/*
 * Walks the association keys and turns the verbs found there into cascades, the form from which
 * the file managers' menus are rendered. Extensions keep the order the registry lists them in, and
 * within one extension the verbs follow kVerbs. Gaps are left out rather than reported, so a
 * cascade in the result has at least one item with a command.
 */
#include "shell_menu/verb_tree.hpp"

#include "shell_menu/command_line.hpp"
#include "shell_menu/registration.hpp"

namespace vxl::shell_menu {

namespace {

// A missing value and a numeric one both read as empty text, so a caller cannot tell them from a
// stored empty string.
std::string text_value(platform::Registry& registry, const std::string& key, std::string_view name) {
  auto value = registry.query_value(key, name);
  return value && value->type != platform::RegistryType::Number ? value->text : std::string();
}

}  // namespace

std::vector<VerbCascade> read_verb_tree(platform::Registry& registry) {
  std::vector<VerbCascade> cascades;
  auto extensions = registry.subkeys(kAssociations);
  if (!extensions) return cascades;
  for (const auto& name : *extensions) {
    if (!name.starts_with('.')) continue;
    for (const char* verb : kVerbs) {
      const std::string key = std::string(kAssociations) + "\\" + name + "\\shell\\" + verb;
      if (!registry.key_exists(key)) continue;
      VerbCascade cascade{.extension = name.substr(1),
                          .verb = verb,
                          .caption = text_value(registry, key, "MUIVerb"),
                          .submenu = registry.query_value(key, "SubCommands").has_value(),
                          .items = {}};
      // An entry with the command under its key; one without a command is not shown.
      auto add = [&](const std::string& entry_key, std::string item, std::string caption, bool separator) {
        VerbItem entry{.key = std::move(item),
                       .caption = std::move(caption),
                       .separator_before = separator,
                       .arguments = split_command_line(text_value(registry, entry_key + "\\command", ""))};
        if (!entry.arguments.empty()) cascade.items.push_back(std::move(entry));
      };
      if (!cascade.submenu) {
        // A single-entry verb has its command directly under the verb key, so it becomes its own
        // item, with an empty key and the cascade's caption.
        add(key, {}, cascade.caption, false);
      } else if (auto items = registry.subkeys(key + "\\shell")) {
        for (const auto& item : *items) {
          const std::string item_key = key + "\\shell\\" + item;
          auto flags = registry.query_value(item_key, "CommandFlags");
          // One bit decides: flags of 0x20 or 0x21 give a separator, while 0x01, a missing value
          // or a textual one give none.
          add(item_key, item, text_value(registry, item_key, "MUIVerb"),
              flags && flags->type == platform::RegistryType::Number && (flags->number & kSeparatorBefore));
        }
      }
      if (!cascade.items.empty()) cascades.push_back(std::move(cascade));
    }
  }
  return cascades;
}

}  // namespace vxl::shell_menu
