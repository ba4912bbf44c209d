#pragma once
// The right-click menu's commands and its place in the program: the key tree in the
// application data folder, the program's own path, and the file managers' menus that follow
// every change.
#include <memory>

#include "platform/registry.hpp"
#include "shell/command.hpp"
#include "shell/shell.hpp"
#include "shell_menu/file_manager_menus.hpp"
#include "shell_menu/registration.hpp"
#include "platform/result.hpp"

namespace vxl::shell_menu {

// The key tree's file: registry.json in the application data folder.
std::string default_registry_file();

struct ShellMenuService {
  std::unique_ptr<platform::Registry> registry;
  MenuFilesPlace place;

  // A host whose `changed` renders the file managers' menus from the tree.
  ShellMenuHost host();
};

// Renders the tree into the file managers' menus; a failure is logged and answered.
[[nodiscard]] Result<void> render_file_manager_menus(platform::Registry& registry, const MenuFilesPlace& place);

void register_shell_menu_commands(shell::CommandTable& table);
void install(shell::Shell& shell);

// --unregister-shell: the verbs, the signature and every rendered menu file go.
void unregister_shell();

}  // namespace vxl::shell_menu
