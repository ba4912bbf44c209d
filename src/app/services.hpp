#pragma once
// What start-up uses of subsystems whose code comes with later work. Each body here says what
// is missing, or does the least that start-up needs, until that subsystem replaces it.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "platform/result.hpp"

namespace vxl::app {

// The native conversion helper: when argv[1] is exactly "--conversion-helper" it performs the
// request, prints one "VXL_RESULT:" line and answers true (the process then ends with 0).
[[nodiscard]] bool run_helper_mode(int argc, char** argv);

// Right-click registration removal (--unregister-shell): the verbs, their signature and the
// file managers' menus rendered from them.
void unregister_shell();

// Launch handling (quick convert): a right-click action is batched for a worker window, any
// other launch opens the main window.
[[nodiscard]] Result<void> handle_startup_launch(shell::App& app, const std::vector<std::string>& args);
[[nodiscard]] Result<void> handle_quick_launch(shell::App& app, const std::vector<std::string>& args);
// The sentence for a right-click action typed with files but without "--" before them.
std::optional<std::string> missing_separator_sentence(const std::vector<std::string>& args);

}  // namespace vxl::app
