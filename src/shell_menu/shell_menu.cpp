/*
 * Keeps the file managers' menus in step with the key tree, which lives in a JSON file. Rendering
 * goes one way: the verb tree is read back into cascades, turned into menu files and published, so
 * the menus follow from the tree. A registration reaches this path through the hooks of its host,
 * while unregistering removes the verbs first and then runs the same rendering.
 */
#include "shell_menu/shell_menu.hpp"

#include "platform/known_folders.hpp"
#include "shell/log.hpp"
#include "platform/result.hpp"

namespace vxl::shell_menu {

std::string default_registry_file() { return platform::app_data_dir() + "/registry.json"; }

Result<void> render_file_manager_menus(platform::Registry& registry, const MenuFilesPlace& place) {
  std::vector<VerbCascade> cascades;
  // A tree that cannot be read must not render as empty: that would delete the menus.
  auto read = registry.transaction(false, [&](platform::Registry& tree) -> Result<void> {
    cascades = read_verb_tree(tree);
    return {};
  });
  if (!read) return std::unexpected(read.error());
  auto files = render_menu_files(cascades, system_mime_type);
  auto published = publish_menu_files(place, files);
  if (!published) shell::logger("app_lib::shell_menu")->warn("file-manager menus: {}", published.error());
  return published;
}

// The hooks hold the registry's plain pointer and their own copy of the place. Moving the service
// leaves them valid, since the registry stays at its heap address, but a host must not outlive
// that registry.
ShellMenuHost ShellMenuService::host() {
  platform::Registry* tree = registry.get();
  MenuFilesPlace where = place;
  return ShellMenuHost{
      .registry = *registry,
      .executable = own_executable,
      .menus = RenderedMenus{.render = [tree, where] { return render_file_manager_menus(*tree, where); },
                             .places = [where] { return rendered_menu_places(where); }}};
}

void install(shell::Shell& shell) {
  shell.states().manage<ShellMenuService>(
      ShellMenuService{.registry = std::make_unique<platform::FileRegistry>(default_registry_file()),
                       .place = default_menu_files_place()});
}

void unregister_shell() {
  platform::FileRegistry registry(default_registry_file());
  auto removed = registry.transaction(true, [](platform::Registry& tree) -> Result<void> {
    cleanup_shell_verbs(tree);
    write_shell_menu_signature(tree, std::nullopt);
    return {};
  });
  if (!removed) shell::logger("app_lib::shell_menu")->warn("Couldn't remove the menu verbs: {}", removed.error());
  // Runs even when the removal failed; the menus then follow whatever the tree still holds.
  if (auto rendered = render_file_manager_menus(registry, default_menu_files_place()); !rendered)
    shell::logger("app_lib::shell_menu")->warn("file-manager menus: {}", rendered.error());
}

}  // namespace vxl::shell_menu
