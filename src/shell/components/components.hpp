#pragma once
// The shell's own components ("plugin:<component>|<operation>"): key-value store, file
// access, dialogs, opener, OS information, path helpers, HTTP, window, events, application.
//
// register_shell_components adds every operation to the shell's component table and makes
// the process-wide records available as managed state:
//   app.state<vxl::shell::Stores>()      the key-value stores (native code uses them too)
//   app.state<vxl::shell::FileAccess>()  the run-time file scope (allow_path) and checks
// It also adds the exit step that writes pending automatic saves.
#include <string>

namespace vxl::shell {

class Shell;

// What `plugin:app|name`, `|version` and `|identifier` answer; an empty field is refused as
// missing from the configuration.
struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// Everything the components take from the program: they read no configuration file.
struct ComponentOptions {
  // Where the store files live; empty: the application data folder.
  std::string store_folder;
  AppIdentity identity;
};

void register_shell_components(Shell& shell, const ComponentOptions& options = {});

}  // namespace vxl::shell
