#include "tool_install/commands.hpp"

#include "shell/app.hpp"
#include "shell/try.hpp"
#include "tool_install/detection.hpp"
#include "tool_install/install_queue.hpp"

namespace vxl::tool_install {

namespace {

using shell::Call;
using shell::CommandResult;

CommandResult tool_install_state_command(Call& call) { return to_json(tool_install_state(call.app())); }

CommandResult forget_detected_tools(Call& call) {
  invalidate_detection_cache(call.app().state<ToolState>());
  call.app().emit(kToolsChangedEvent, Json(nullptr));
  return Json(nullptr);
}

CommandResult validate_tool_path(Call& call) {
  auto tool = VXL_TRY(call.text("tool"));
  auto path = VXL_TRY(call.text("path"));
  VXL_TRY(validate_manual_tool_path(tool, path));
  auto& state = call.app().state<ToolState>();
  if (!state.probe) return std::unexpected(std::string("No tool version probe is connected"));
  auto version = VXL_TRY(state.probe(tool, path));
  if (!version_output_matches_tool(tool, version))
    return std::unexpected(std::string("The selected program is not the requested tool"));
  return to_json(DetectedTool{path, version, "custom"});
}

}  // namespace

void register_tool_install_commands(shell::CommandTable& table) {
  using shell::Mode;
  namespace arg = shell::arg;
  table.add({.name = "tool_install_state",
             .mode = Mode::Sync,
             .windows = std::nullopt,
             .args = {},
             .body = tool_install_state_command});
  table.add({.name = "forget_detected_tools",
             .mode = Mode::Sync,
             .windows = std::nullopt,
             .args = {},
             .body = forget_detected_tools});
  table.add({.name = "validate_tool_path",
             .mode = Mode::Async,
             .windows = std::nullopt,
             .args = {arg::text("tool"), arg::text("path")},
             .body = validate_tool_path});
}

}  // namespace vxl::tool_install
