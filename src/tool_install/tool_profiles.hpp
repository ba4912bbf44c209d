#pragma once
// Where each external tool is: one profile per tool (its name, the user's own setting, the
// managed copies in the per-user tools folder, the system look-up and the version probe's
// arguments). Detection, the conversion jobs, the editor's previews and the animation
// preparation all read these profiles, so they agree on which program a tool is.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace vxl::tool_install {

// The system-wide LibreOffice that is tried first.
inline constexpr std::string_view kSystemLibreOffice = "/usr/lib/libreoffice/program/soffice";

struct Candidate {
  std::string path;
  std::string origin;  // "managed" or "system"
  // Taken only when its version line names the tool: Debian's ImageMagick 6 is "convert",
  // a name other programs share.
  bool must_name_tool = false;
  bool operator==(const Candidate&) const = default;
};

struct ToolProfile {
  std::string_view id;           // "ffmpeg", as detection and the settings name the tool
  std::string_view name;         // "FFmpeg", as sentences name it
  std::string_view setting_key;  // the user's own program, in settings.json
  std::span<const std::string_view> version_args;
  // The managed copies that exist now and the system's names, in the order they are tried.
  std::vector<Candidate> (*candidates)();
};

// The five tools, in detection order: ffmpeg, magick, pandoc, libreoffice, tex.
std::span<const ToolProfile> tool_profiles();
const ToolProfile* find_tool_profile(std::string_view id);

// The managed copies, as the receipts and the tools folder say (none without a home folder).
std::optional<std::string> managed_magick();
std::optional<std::string> managed_libreoffice();
std::optional<std::string> managed_tex_folder();

// The tool's candidates in the order they are tried (none for an unknown id).
std::vector<Candidate> tool_candidates(std::string_view tool);

// The settings key of the user's own program: "<tool>_install_location".
std::string tool_setting_key(std::string_view tool);
// The user's own program for the tool: a non-empty text stored under its settings key as
// {"value": "..."}; none without a store or such a value.
std::optional<std::string> user_tool_location(shell::App& app, std::string_view tool);

// Whether a program's version line names the tool (for candidates that must).
using NamesTool = std::function<bool(std::string_view tool, const std::string& program)>;
// The program a run starts when nobody chose one, without running the candidates: the first
// managed copy, else the first system name the search path has (a candidate that must name
// the tool only when `names_tool` says it does), else the first system name as given, whose
// start failure then names the missing program.
std::string default_tool_program(std::string_view tool, const NamesTool& names_tool);

}  // namespace vxl::tool_install
