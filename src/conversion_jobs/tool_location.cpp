#include "conversion_jobs/tool_location.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "conversion_jobs/bounded_run.hpp"
#include "platform/known_folders.hpp"
#include "platform/path_names.hpp"
#include "platform/program_lookup.hpp"
#include "tool_install/detection.hpp"
#include "tool_install/receipts.hpp"

namespace vxl::conversion_jobs {

namespace {

using tool_install::find_vendor_install;
using tool_install::read_receipt;

// The copy in the per-user tools folder, directly in the tool's folder or in its bin folder;
// else the bare name, looked up in PATH.
std::string per_user_program(std::string_view tool) {
  if (auto home = home_folder()) {
    for (auto candidate : {fmt::format(".vextrel/{0}/{0}", tool), fmt::format(".vextrel/{0}/bin/{0}", tool)}) {
      auto path = platform::join_path(*home, candidate);
      if (path_exists(path)) return path;
    }
  }
  return std::string(tool);
}

// The first line of `-version` of a program that claims to be ImageMagick.
bool banner_names_imagemagick(const std::string& program) {
  auto version = run_tool_version(program, {"-version"}, std::chrono::seconds(5));
  return version && version->starts_with("Version: ImageMagick");
}

}  // namespace

bool path_exists(const std::string& path) {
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

std::string resolve_ffmpeg_path() { return per_user_program("ffmpeg"); }

std::optional<std::string> find_magick() {
  // The managed copy by the tool installation's own rules (receipt, archive layout, no links).
  if (auto managed = tool_install::managed_magick()) return managed;
  auto search = platform::child_search_path(std::nullopt);
  if (auto magick = platform::find_program("magick", search)) return *magick;
  if (auto convert = platform::find_program("convert", search); convert && banner_names_imagemagick(*convert))
    return *convert;
  return std::nullopt;
}

std::string global_magick_program() {
  auto search = platform::child_search_path(std::nullopt);
  if (platform::find_program("magick", search)) return "magick";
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
    auto receipt = read_receipt("magick");
    if (!receipt) return {};
    auto vendor = find_vendor_install(*tools, *receipt);
    if (!vendor || !platform::same_path(*vendor, program)) return {};
  }
  if (platform::file_name(program) != "magick" || !is_file(program)) return {};
  auto coders = platform::join_path(folder, "modules/coders");
  auto filters = platform::join_path(folder, "modules/filters");
  if (!is_folder(coders) || !is_folder(filters) || !is_file(platform::join_path(folder, "configure.xml"))) return {};
  // A ':' inside the folder cannot be written in a PATH entry.
  if (folder.find(':') != std::string::npos) return {};
  std::string path = folder;
  if (own_path && *own_path) path += ":" + std::string(own_path);
  return {{"MAGICK_CODER_MODULE_PATH", coders},
          {"MAGICK_CODER_FILTER_PATH", filters},
          {"MAGICK_CONFIGURE_PATH", folder},
          {"PATH", path}};
}

std::string pandoc_program() { return per_user_program("pandoc"); }

std::string libreoffice_program() {
  // A system-wide LibreOffice wins over a managed copy, but the managed look-up runs first.
  auto managed = find_libreoffice();
  if (path_exists(std::string(kSystemLibreOffice))) return std::string(kSystemLibreOffice);
  if (managed) return *managed;
  return "soffice";
}

}  // namespace vxl::conversion_jobs
