#pragma once
// Which program is used for each external tool: the user's own path, then the candidates of
// the tool's profile. A tool counts as present only when a candidate starts and prints a
// version line. A full detection probes the five tools in parallel, keeps
// the result in a cache until it is invalidated, and reports the tools still pending.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/json.hpp"
#include "tool_install/tool_profiles.hpp"
#include "tool_install/tool_state.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

inline constexpr std::string_view kDetectionProgressEvent = "tools://detection-progress";
inline constexpr std::array<std::string_view, 5> kDetectedTools = {"ffmpeg", "magick", "pandoc", "libreoffice", "tex"};

std::optional<DetectedTool> detect_tool(shell::App& app, std::string_view tool);
DetectionMap detect_installed_tools(shell::App& app, bool refresh);
void invalidate_detection_cache(ToolState& state);
void emit_detection_progress(shell::App& app);

[[nodiscard]] Result<std::string> validate_manual_tool_path(std::string_view tool, const std::string& path);
bool version_output_matches_tool(std::string_view tool, std::string_view text);

Json to_json(const DetectedTool& tool);
Json to_json(const DetectionMap& tools);

}  // namespace vxl::tool_install
