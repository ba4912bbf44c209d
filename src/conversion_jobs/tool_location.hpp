#pragma once
// Which program file is started for an external tool: a copy in the per-user tools folder
// (~/.vextrel) when the tool installation left one, else a system-wide name or path. Every call
// looks at the file system afresh; nothing is cached and nothing is written.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app.hpp"

namespace vxl::conversion_jobs {

inline constexpr std::string_view kSystemLibreOffice = "/usr/lib/libreoffice/program/soffice";
inline constexpr std::string_view kTexArchFolder = "x86_64-linux";

using EnvList = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> home_folder();
// The home folder joined with ".vextrel".
std::optional<std::string> tools_folder();

// The tool profiles' program when nobody chose one: ~/.vextrel/ffmpeg/ffmpeg, then
// ~/.vextrel/ffmpeg/bin/ffmpeg, else the bare "ffmpeg".
std::string resolve_ffmpeg_path();
// A managed copy named by its receipt, else the system "magick" on PATH, else ImageMagick 6's
// "convert" when its -version banner names ImageMagick (Debian ships only version 6).
std::optional<std::string> find_magick();
// A verified vendor installation, else ~/.vextrel/libreoffice/program/soffice.
std::optional<std::string> find_libreoffice();
// The managed TeX distribution's program folder.
std::optional<std::string> tools_bin_dir();
// The environment of a managed ImageMagick (coders, filters, configuration, PATH): all four
// variables or none.
EnvList configure_magick_command(const std::string& program);

// The program a run starts when its caller chose none: the user's own program for the tool
// (its "<tool>_install_location" setting), else the tool profile's program.
std::string tool_program(shell::App& app, std::string_view tool);
// The tool profile's program, whatever the settings say.
std::string found_tool_program(std::string_view tool);
// The programs of the tool runner's table, as the tool profiles give them.
std::string pandoc_program();
std::string libreoffice_program();
// A managed copy, else "magick" when PATH has it, else ImageMagick 6's convert, else "magick".
std::string magick_program();
// The global ImageMagick: "magick" when PATH has it, else ImageMagick 6's convert, else the
// bare "magick" (whose start failure then names the missing program).
std::string global_magick_program();

bool path_exists(const std::string& path);
bool is_file(const std::string& path);
bool is_folder(const std::string& path);

}  // namespace vxl::conversion_jobs
