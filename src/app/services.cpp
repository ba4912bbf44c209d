#include "app/services.hpp"

#include <cstdio>
#include <cstring>

#include "app/context.hpp"
#include "conversion_helper/helper_mode.hpp"

namespace vxl::app {

bool run_helper_mode(int argc, char** argv) { return conversion_helper::run_helper_mode(argc, argv); }

std::expected<void, std::string> cleanup_shell_verbs() { return {}; }

void write_shell_menu_signature(const std::optional<std::string>&) {}

namespace {

// Shows and focuses `main`, building it from its configuration entry when it does not exist.
std::expected<void, std::string> open_main_window(shell::App& app) {
  auto& windows = app.windows();
  if (!windows.exists("main")) {
    const auto* spec = window_config(app.state<AppContext>(), "main");
    if (!spec) return std::unexpected(std::string("no window labelled main in the configuration"));
    if (auto built = windows.build(*spec); !built) return built;
  }
  if (auto r = windows.unminimize("main"); !r) return r;
  if (auto r = windows.show("main"); !r) return r;
  return windows.focus("main");
}

}  // namespace

std::expected<void, std::string> handle_startup_launch(shell::App& app, const std::vector<std::string>&) {
  return open_main_window(app);
}

std::expected<void, std::string> handle_quick_launch(shell::App& app, const std::vector<std::string>&) {
  return open_main_window(app);
}

}  // namespace vxl::app
