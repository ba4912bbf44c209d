/*
 * Hands out a named store from the app's shared store state, and checks that this state exists
 * before fetching it so that its absence becomes an error result.
 */
#include "window_preferences/stores.hpp"
#include "platform/result.hpp"

namespace vxl::window_preferences {

Result<std::shared_ptr<shell::Store>> open_store(shell::App& app, std::string_view name,
                                                 std::optional<std::chrono::milliseconds> auto_save) {
  if (!app.states().has<shell::Stores>()) return std::unexpected(std::string("the store component is not running"));
  return app.state<shell::Stores>().open(name, shell::StoreOptions{.auto_save = auto_save});
}

}  // namespace vxl::window_preferences
