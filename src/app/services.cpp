/*
 * Passes start-up's calls straight on to the conversion helper, the shell menu and quick convert,
 * keeping no state and handing their results back unchanged.
 */
#include "app/services.hpp"

#include <cstdio>
#include <cstring>

#include "quick/launch_handle.hpp"
#include "quick/launch_parse.hpp"
#include "shell_menu/shell_menu.hpp"
#include "conversion_helper/helper_mode.hpp"
#include "platform/result.hpp"

namespace vxl::app {

bool run_helper_mode(int argc, char** argv) { return conversion_helper::run_helper_mode(argc, argv); }

void unregister_shell() { shell_menu::unregister_shell(); }

// The list may be empty, without even a program name: the automation window hook calls it that
// way.
Result<void> handle_startup_launch(shell::App& app, const std::vector<std::string>& args) {
  return quick::handle_startup_launch(app, args);
}

Result<void> handle_quick_launch(shell::App& app, const std::vector<std::string>& args) {
  return quick::handle_quick_launch(app, args, false);
}

std::optional<std::string> missing_separator_sentence(const std::vector<std::string>& args) {
  return quick::missing_separator_sentence(args);
}

}  // namespace vxl::app
