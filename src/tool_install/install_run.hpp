#pragma once
// One install run: the requested tools in the fixed install order, one after the other in a
// background task, each ending as "done", "failed" or "cancelled", and the run always closed
// with the finish report, whatever happened to a tool, so the queue never stays "running".
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "tool_install/catalogue.hpp"
#include "tool_install/tool_state.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

using ToolInstaller = std::function<Result<void>(shell::App&, const Manifest&, std::string_view, InstallProgress)>;

// The known ids of `requested`, each once, in install order.
std::vector<std::string> install_order(const std::vector<std::string>& requested);

// Accepts the run and starts it; "Tools are already being installed" while one is going.
[[nodiscard]] Result<void> install_tools(shell::App& app, const std::vector<std::string>& requested,
                                         ToolInstaller installer);
void run_install_job(shell::App& app, const std::vector<std::string>& tools, const Manifest& catalogue,
                     const ToolInstaller& installer);

}  // namespace vxl::tool_install
