/*
 * Picks the program path or name to start for each external tool and builds the environment a
 * managed ImageMagick needs. Most lookups hand over to the tool profiles, passing names_tool so
 * that a candidate can be tested by its version banner. tool_program puts the user's own choice
 * before that, while find_magick and global_magick_program also search PATH.
 * configure_magick_command works the other way round: it takes a program already chosen and
 * answers variables once its folder passes a chain of checks.
 */
#include "conversion_jobs/tool_location.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "conversion_jobs/bounded_run.hpp"
#include "platform/known_folders.hpp"
#include "platform/path_names.hpp"
#include "platform/program_lookup.hpp"
#include "tool_install/tool_profiles.hpp"
#include "tool_install/receipts.hpp"

namespace vxl::conversion_jobs {

namespace {

using tool_install::find_vendor_install;
using tool_install::read_receipt;

// The first line of `-version` of a program that claims to be ImageMagick.
bool banner_names_imagemagick(const std::string& program) {
  // A run that fails or exceeds five seconds counts as not being ImageMagick.
  auto version = run_tool_version(program, {"-version"}, std::chrono::seconds(5));
  return version && version->starts_with("Version: ImageMagick");
}

// For a tool other than "magick" the answer is false without starting the program.
bool names_tool(std::string_view tool, const std::string& program) {
  return tool == "magick" && banner_names_imagemagick(program);
}

}  // namespace

bool path_exists(const std::string& path) {
  // stat follows symbolic links, so a dangling link counts as absent, as does a path that cannot
  // be examined.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> home_folder() { return platform::home_dir(); }

std::optional<std::string> tools_folder() {
  auto home = home_folder();
  if (!home) return std::nullopt;
  return platform::join_path(*home, ".vextrel");
}

std::string resolve_ffmpeg_path() { return tool_install::default_tool_program("ffmpeg", names_tool); }

std::optional<std::string> find_magick() {
  // The managed copy by the tool installation's own rules (receipt, archive layout, no links).
  if (auto managed = tool_install::managed_magick()) return managed;
  auto program = magick_program();
  // The profile may answer a bare name that nothing on PATH carries, so the lookup decides whether
  // there is a program at all.
  auto found = platform::find_program(program, platform::child_search_path(std::nullopt));
  if (!found) return std::nullopt;
  return *found;
}

std::string global_magick_program() {
  auto search = platform::child_search_path(std::nullopt);
  if (platform::find_program("magick", search)) return "magick";
  // Unrelated programs can also be called "convert", so the banner must confirm it before its full
  // path is answered.
  if (auto convert = platform::find_program("convert", search); convert && banner_names_imagemagick(*convert))
    return *convert;
  return "magick";
}

std::optional<std::string> find_libreoffice() { return tool_install::managed_libreoffice(); }

std::optional<std::string> tools_bin_dir() { return tool_install::managed_tex_folder(); }

EnvList configure_magick_command(const std::string& program) {
  const char* own_path = std::getenv("PATH");
  auto tools = tools_folder();
  if (!tools) return {};
  auto parent = platform::parent_of(program);
  if (!parent || parent->empty()) return {};
  std::string folder(*parent);
  // Only the copy unpacked into the tools folder qualifies until vendor installations of
  // ImageMagick can be verified (the tool installation's interface answers none for now).
  if (!platform::same_path(folder, platform::join_path(*tools, "magick"))) {
    // A folder other than the tools folder's "magick" needs a receipt whose vendor installation is
    // this very program; otherwise no variables are set.
    auto receipt = read_receipt("magick");
    if (!receipt) return {};
    auto vendor = find_vendor_install(*tools, *receipt);
    if (!vendor || !platform::same_path(*vendor, program)) return {};
  }
  if (platform::file_name(program) != "magick" || !is_file(program)) return {};
  auto coders = platform::join_path(folder, "modules/coders");
  auto filters = platform::join_path(folder, "modules/filters");
  // Checked before anything is built, so a partly unpacked copy gets no variables rather than
  // paths that lead nowhere.
  if (!is_folder(coders) || !is_folder(filters) || !is_file(platform::join_path(folder, "configure.xml"))) return {};
  // A ':' inside the folder cannot be written in a PATH entry.
  if (folder.find(':') != std::string::npos) return {};
  std::string path = folder;
  // The folder goes first so its programs win: "/h/.vextrel/magick" with PATH "/usr/bin" gives
  // "/h/.vextrel/magick:/usr/bin". An empty PATH adds no colon, since an empty entry would mean
  // the current directory.
  if (own_path && *own_path) path += ":" + std::string(own_path);
  return {{"MAGICK_CODER_MODULE_PATH", coders},
          {"MAGICK_CODER_FILTER_PATH", filters},
          {"MAGICK_CONFIGURE_PATH", folder},
          {"PATH", path}};
}

std::string pandoc_program() { return tool_install::default_tool_program("pandoc", names_tool); }

std::string libreoffice_program() { return tool_install::default_tool_program("libreoffice", names_tool); }

std::string tool_program(shell::App& app, std::string_view tool) {
  if (auto chosen = tool_install::user_tool_location(app, tool)) return *chosen;
  return tool_install::default_tool_program(tool, names_tool);
}

std::string found_tool_program(std::string_view tool) { return tool_install::default_tool_program(tool, names_tool); }

std::string magick_program() { return tool_install::default_tool_program("magick", names_tool); }

}  // namespace vxl::conversion_jobs
