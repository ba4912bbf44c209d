#pragma once
// The tools overview: one status row per tool and the install queue, as the front end reads
// them. The records are filled from the catalogue (when one could be had), the detection
// results, the receipts and the verification notes; the rules for installable, update
// available, notes and severity live here.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "tool_install/catalogue.hpp"
#include "tool_install/receipts.hpp"
#include "tool_install/tool_state.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

struct ToolStatus {
  std::string id;
  std::string name;
  bool installed = false;
  std::optional<DetectedTool> detected;
  std::optional<std::string> bundle_version;
  std::optional<std::uint64_t> download_size;
  std::optional<std::string> license;
  std::optional<std::string> homepage;
  std::optional<std::string> origin;
  bool installable = false;
  bool update_available = false;
  std::string notes;
  std::string severity;
};

struct ToolsOverview {
  std::optional<std::string> platform;
  std::optional<std::string> bundle;
  std::optional<std::string> bundle_error;
  std::optional<std::string> release_url;
  std::optional<std::string> sources_url;
  std::vector<ToolStatus> tools;
  InstallQueueState install;
  // Whether this build names a catalogue address at all; without one nothing can be downloaded.
  bool bundle_configured = true;
  // The system's package manager the tools can be had from ("apt", "dnf", "pacman", "zypper").
  std::optional<std::string> package_manager;
};

// The first of apt, dnf, pacman and zypper found on `search_path`.
std::optional<std::string> system_package_manager(std::string_view search_path);

// "FFmpeg", "ImageMagick", ... for the five ids.
std::string builtin_tool_name(std::string_view id);

// One row. `entry` is the catalogue's entry for the tool, when there is a catalogue holding one.
ToolStatus tool_status(std::string_view id, const ToolEntry* entry, const std::optional<DetectedTool>& detected,
                       const std::optional<Receipt>& receipt, const std::optional<std::string>& verification_note);

// The whole overview: rows for the five tools in their fixed order.
ToolsOverview tools_overview(const Result<Manifest>& catalogue, const DetectionMap& detected,
                             const std::map<std::string, std::string>& verification_notes, InstallQueueState install);

Json to_json(const ToolStatus& status);
Json to_json(const ToolsOverview& overview);

}  // namespace vxl::tool_install
