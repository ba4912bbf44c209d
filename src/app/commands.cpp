/*
 * Collects the commands of the feature modules into one table and routes invocations through it.
 * Each module adds its own entries while the table is built, and the handler looks names up there
 * before passing the call to the shell's dispatcher. A false answer from the handler's own checks
 * means the name was not accepted as a command.
 */
#include "app/commands.hpp"

#include "app/test_hooks.hpp"
#include "log_window/log_window.hpp"
#include "settings_window/settings_window.hpp"
#include "setup_window/setup_window.hpp"
#include "utility_windows/utility_windows.hpp"
#include "conversion_files/commands.hpp"
#include "conversion_jobs/commands.hpp"
#include "media_commands/media_commands.hpp"
#include "compression_editor/commands.hpp"
#include "comic_command/comic_command.hpp"
#include "animated_image/animated_image_command.hpp"
#include "vector_commands/vector_commands.hpp"
#include "tool_install/commands.hpp"
#include "quick/commands.hpp"
#include "updater/commands.hpp"
#include "shell_menu/shell_menu.hpp"

namespace vxl::app {

const shell::CommandTable& command_table() {
  // Built on the first call and constant afterwards; C++ runs this initialisation once even when
  // threads race, so returned references stay valid and need no lock.
  static const shell::CommandTable table = [] {
    shell::CommandTable t;
    log_window::register_log_window_commands(t);
    settings_window::register_settings_window_commands(t);
    setup_window::register_setup_window_commands(t);
    utility_windows::register_utility_windows_commands(t);
    register_test_hook_commands(t);
    conversion_files::register_conversion_files_commands(t);
    conversion_jobs::register_conversion_jobs_commands(t);
    media::register_media_commands(t);
    compression_editor::register_compression_editor_commands(t);
    comic_command::register_comic_commands(t);
    animated_image::register_animated_image_commands(t);
    vector::register_vector_commands(t);
    tool_install::register_tool_install_commands(t);
    quick::register_quick_commands(t);
    updater::register_updater_commands(t);
    shell_menu::register_shell_menu_commands(t);
    return t;
  }();
  return table;
}

bool invoke_handler(shell::App& app, shell::Invocation invocation) {
  auto length = invocation.command.size();
  if (length < 9 || length > 32) return false;
  const auto* command = command_table().find(invocation.command);
  // Without automation a test-hook command gets the same answer as an unknown name. This runs
  // before the dispatch below, which gives the invocation away.
  if (!command || (command->spec.audience == shell::Audience::TestHook && !automation())) return false;
  return shell::dispatch(app, command_table(), std::move(invocation));
}

}  // namespace vxl::app
