#pragma once
// The key-value files native code writes (`window-state.json`, `settings.json`) are the
// shell's process-wide stores, shared with every window, so a native write and a page's write
// never overwrite each other through two copies of one file.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/components/store.hpp"
#include "platform/result.hpp"

namespace vxl::window_preferences {

[[nodiscard]] Result<std::shared_ptr<shell::Store>> open_store(shell::App& app, std::string_view name,
                                                               std::optional<std::chrono::milliseconds> auto_save);

}  // namespace vxl::window_preferences
