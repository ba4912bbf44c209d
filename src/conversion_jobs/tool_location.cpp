#include "conversion_jobs/tool_location.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "conversion_jobs/bounded_run.hpp"
#include "platform/known_folders.hpp"
#include "platform/program_lookup.hpp"
#include "tool_install/receipts.hpp"

namespace vxl::conversion_jobs {

namespace {

using tool_install::find_vendor_install;
using tool_install::read_receipt;

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  if (!path.empty() && path.front() == '/') out.push_back("/");
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(i, end - i);
    if (!part.empty() && !(part == "." && !out.empty())) out.push_back(part);
    i = end + 1;
  }
  return out;
}

std::string join(std::string_view folder, std::string_view rest) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += rest;
  return out;
}

std::optional<std::string> parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  if (slash == 0) return path.size() > 1 ? std::optional<std::string>("/") : std::nullopt;
  return path.substr(0, slash);
}

std::string file_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first line of `-version` of a program that claims to be ImageMagick.
bool banner_names_imagemagick(const std::string& program) {
  auto version = run_tool_version(program, {"-version"}, std::chrono::seconds(5));
  return version && version->starts_with("Version: ImageMagick");
}

}  // namespace

bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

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
  return join(*home, ".vextrel");
}

std::string resolve_ffmpeg_path() {
  auto home = home_folder();
  if (!home) return "ffmpeg";
  for (const char* candidate : {".vextrel/ffmpeg/ffmpeg", ".vextrel/ffmpeg/bin/ffmpeg"}) {
    auto path = join(*home, candidate);
    if (path_exists(path)) return path;
  }
  return "ffmpeg";
}

std::optional<std::string> find_magick() {
  if (auto tools = tools_folder()) {
    auto receipt = read_receipt("magick");
    if (receipt && receipt->tool == "magick") {
      if (auto vendor = find_vendor_install(*tools, *receipt)) return vendor;
      if (receipt->asset.ends_with(".tar.gz")) {
        for (const char* candidate : {"magick/magick", "magick/bin/magick"}) {
          auto path = join(*tools, candidate);
          if (same_path(path, receipt->bin) && is_file(path)) return path;
        }
      }
    }
  }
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

std::optional<std::string> find_libreoffice() {
  if (auto tools = tools_folder()) {
    if (auto receipt = read_receipt("libreoffice")) {
      if (auto vendor = find_vendor_install(*tools, *receipt)) return vendor;
    }
  }
  auto tools = tools_folder();
  if (!tools) return std::nullopt;
  auto candidate = join(*tools, "libreoffice/program/soffice");
  if (path_exists(candidate)) return candidate;
  return std::nullopt;
}

std::optional<std::string> tools_bin_dir() {
  auto tools = tools_folder();
  if (!tools) return std::nullopt;
  auto tex = join(*tools, "tex");
  if (auto receipt = read_receipt("tex"); receipt && receipt->tool == "tex" && receipt->bin.starts_with("/") &&
                                          is_file(receipt->bin)) {
    char* tools_real = ::realpath(tools->c_str(), nullptr);
    char* tex_real = ::realpath(tex.c_str(), nullptr);
    char* bin_real = ::realpath(receipt->bin.c_str(), nullptr);
    auto within = [](const char* inner, const char* outer) {
      auto a = components(inner), b = components(outer);
      return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
    };
    bool ok = tools_real && tex_real && bin_real && within(tex_real, tools_real) && within(bin_real, tex_real);
    std::free(tools_real);
    std::free(tex_real);
    std::free(bin_real);
    if (ok) {
      if (auto parent = parent_of(receipt->bin)) return parent;
    }
  }
  auto fallback = join(tex, "bin/" + std::string(kTexArchFolder));
  if (is_folder(fallback)) return fallback;
  return std::nullopt;
}

EnvList configure_magick_command(const std::string& program) {
  const char* own_path = std::getenv("PATH");
  auto tools = tools_folder();
  if (!tools) return {};
  auto folder = parent_of(program);
  if (!folder) return {};
  // Only the copy unpacked into the tools folder qualifies until vendor installations of
  // ImageMagick can be verified (the tool installation's interface answers none for now).
  if (!same_path(*folder, join(*tools, "magick"))) {
    auto receipt = read_receipt("magick");
    if (!receipt) return {};
    auto vendor = find_vendor_install(*tools, *receipt);
    if (!vendor || !same_path(*vendor, program)) return {};
  }
  if (file_name(program) != "magick" || !is_file(program)) return {};
  auto coders = join(*folder, "modules/coders");
  auto filters = join(*folder, "modules/filters");
  if (!is_folder(coders) || !is_folder(filters) || !is_file(join(*folder, "configure.xml"))) return {};
  // A ':' inside the folder cannot be written in a PATH entry.
  if (folder->find(':') != std::string::npos) return {};
  std::string path = *folder;
  if (own_path && *own_path) path += ":" + std::string(own_path);
  return {{"MAGICK_CODER_MODULE_PATH", coders},
          {"MAGICK_CODER_FILTER_PATH", filters},
          {"MAGICK_CONFIGURE_PATH", *folder},
          {"PATH", path}};
}

std::string pandoc_program() {
  auto home = home_folder();
  if (!home) return "pandoc";
  for (const char* candidate : {".vextrel/pandoc/pandoc", ".vextrel/pandoc/bin/pandoc"}) {
    auto path = join(*home, candidate);
    if (path_exists(path)) return path;
  }
  return "pandoc";
}

std::string libreoffice_program() {
  // A system-wide LibreOffice wins over a managed copy, but the managed look-up runs first.
  auto managed = find_libreoffice();
  if (path_exists(std::string(kSystemLibreOffice))) return std::string(kSystemLibreOffice);
  if (managed) return *managed;
  return "soffice";
}

}  // namespace vxl::conversion_jobs
