// plugin:app|… — the application's identity, as the program's configuration gives it.
#include "shell/components/components.hpp"
#include "shell/components/registration.hpp"
#include "shell/shell.hpp"

namespace vxl::shell {

namespace {

// `key` names the configuration field in the refusal when the program gave no value.
Body field(std::string value, std::string key) {
  return [value = std::move(value), key = std::move(key)](Call&) -> Result<Json> {
    if (value.empty()) return std::unexpected(std::string("The application configuration has no ") + key);
    return value;
  };
}

}  // namespace

void register_app_operations(Shell& shell, const AppIdentity& identity) {
  auto& table = shell.components();
  table.add("plugin:app|name", Mode::Sync, field(identity.product_name, "productName"));
  table.add("plugin:app|version", Mode::Sync, field(identity.version, "version"));
  table.add("plugin:app|identifier", Mode::Sync, field(identity.identifier, "identifier"));
  table.add("plugin:app|shell_version", Mode::Sync, [](Call&) -> Result<Json> { return VXL_SHELL_VERSION; });
}

}  // namespace vxl::shell
