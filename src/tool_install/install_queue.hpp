#pragma once
// The install run's record and its three reports: one progress step with one overall figure for
// the whole run (it only rises, and only the end of a fully successful run reaches 100), the end
// of the run, and a copy of the record at any time.
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/json.hpp"
#include "tool_install/tool_state.hpp"

namespace vxl::tool_install {

inline constexpr std::string_view kInstallProgressEvent = "tools://install-progress";
inline constexpr std::string_view kInstallFinishedEvent = "tools://install-finished";
inline constexpr std::string_view kToolsChangedEvent = "tools://changed";

// The step's share of its tool's weight ("downloading" by received / size).
double phase_factor(const InstallProgress& progress);
// The figure of one step for the queue and weights of `state`, before the never-falling rule.
double step_percent(const InstallQueueState& state, const InstallProgress& progress);

void emit_install_progress(shell::App& app, InstallProgress progress);
void finish_install_job(shell::App& app, std::vector<InstallFailure> failed, std::vector<std::string> completed);
InstallQueueState tool_install_state(shell::App& app);

Json to_json(const InstallProgress& progress);
Json to_json(const InstallQueueState& state);
// Compact text; `overallPercent` keeps a ".0" for whole numbers.
std::string json_text(const Json& value);

}  // namespace vxl::tool_install
