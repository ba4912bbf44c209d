// plugin:app|… — the application's identity from the built-in configuration.
#include "config/builtin_config.hpp"
#include "shell/components/registration.hpp"
#include "shell/shell.hpp"

namespace vxl::shell {

namespace {

Body field(std::string key) {
  return [key = std::move(key)](Call&) -> CommandResult {
    static const Json app = Json::parse(config::app_json(), nullptr, false);
    if (!app.is_object() || !app.contains(key) || !app[key].is_string())
      return std::unexpected(std::string("The application configuration has no ") + key);
    return app[key];
  };
}

}  // namespace

void register_app_operations(Shell& shell) {
  auto& table = shell.components();
  table.add("plugin:app|name", Mode::Sync, field("productName"));
  table.add("plugin:app|version", Mode::Sync, field("version"));
  table.add("plugin:app|identifier", Mode::Sync, field("identifier"));
  table.add("plugin:app|shell_version", Mode::Sync, [](Call&) -> CommandResult { return VXL_SHELL_VERSION; });
}

}  // namespace vxl::shell
