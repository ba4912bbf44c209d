#pragma once
// Acting on a launch: the first start's own command line and every later start's, handed
// over by the single instance. A usable action is batched (in background mode when `main` is
// absent); anything else opens the main window.
#include <expected>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace vxl::quick {

// `initial`: the process's own first launch. Fails only with open_main_window's error. Main
// thread.
[[nodiscard]] std::expected<void, std::string> handle_quick_launch(shell::App& app,
                                                                   const std::vector<std::string>& args, bool initial);
[[nodiscard]] std::expected<void, std::string> handle_startup_launch(shell::App& app,
                                                                     const std::vector<std::string>& args);

}  // namespace vxl::quick
