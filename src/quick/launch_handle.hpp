#pragma once
// Acting on a launch: the first start's own command line and every later start's, handed
// over by the single instance. A usable action is batched (in background mode when `main` is
// absent); anything else opens the main window.
#include <expected>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "platform/result.hpp"

namespace vxl::quick {

// `initial`: the process's own first launch. Fails only with open_main_window's error. Main
// thread.
[[nodiscard]] Result<void> handle_quick_launch(shell::App& app, const std::vector<std::string>& args, bool initial);
[[nodiscard]] Result<void> handle_startup_launch(shell::App& app, const std::vector<std::string>& args);

}  // namespace vxl::quick
