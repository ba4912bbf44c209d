#include "conversion_jobs/confinement.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/percent_decoding.hpp"
#include "platform/staged_file.hpp"
#include "platform/temp_dir.hpp"
#include "platform/unique_fd.hpp"

namespace vxl::conversion_jobs {

namespace {

// A picture stays when its name is a path inside the folder the document is read from; an
// address (any scheme but data:, whose bytes are in the document), an absolute path, a drive
// or a ".." step become the picture's description.
constexpr std::string_view kOwnPicturesFilter = R"LUA(-- Pictures come only from the document's own folder.
local function own(src)
  if src:match('^[Dd][Aa][Tt][Aa]:') then return true end
  if src:match('^%a[%w+.-]*:') then return false end
  if src:match('^[/\\]') or src:match('^%a:') then return false end
  for part in src:gmatch('[^/\\]+') do
    if part == '..' then return false end
  end
  return src ~= ''
end

function Image(image)
  if own(image.src) then return nil end
  return image.caption
end
)LUA";

// The profile's safety settings: no links updated, no linked pictures loaded. LibreOffice keeps
// them, written as here, when it saves the file.
constexpr std::string_view kLibreOfficeItems[] = {
    R"XML(<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>)XML",
    R"XML(<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>2</value></prop></item>)XML",
    R"XML(<item oor:path="/org.openoffice.Office.Calc/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>1</value></prop></item>)XML",
};

std::string libreoffice_settings() {
  std::string text =
      R"XML(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
)XML";
  for (auto item : kLibreOfficeItems) text.append(item).append("\n");
  return text + "</oor:items>\n";
}

// The start-up sweep removes what a killed run left under this prefix (platform/temp_dir.hpp).
constexpr std::string_view kPandocFilterPrefix = "vextrel-pandoc-";

constexpr std::string_view kProfileArg = "-env:UserInstallation=file://";

bool is_information_run(const std::vector<std::string>& args) {
  return std::ranges::any_of(args, [](const std::string& arg) {
    return arg == "--version" || arg == "-v" || arg.starts_with("--list-") || arg.starts_with("--print-default");
  });
}

// Writes `text` to `path` beside it under a temporary name and renames it into place.
bool replace_file(const std::filesystem::path& path, std::string_view text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::filesystem::path partial = path;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) return false;
  }
  std::filesystem::rename(partial, path, error);
  return !error;
}

// A profile that is used again keeps its settings file when every safety setting is still in
// it; otherwise (new, or changed by a run) the file is written anew with them.
bool ensure_profile_settings(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::ranges::all_of(kLibreOfficeItems,
                            [&](std::string_view item) { return held.find(item) != std::string::npos; }))
      return true;
  }
  return replace_file(path, libreoffice_settings());
}

// The filter is written afresh for every run, exclusively under a new name in the private
// folder (mode 0600, the folder 0700), so the run reads this build's exact text: a damaged or
// older copy, or one planted under a known name, is never used. The run removes it at its end.
std::expected<ConfinedRun, std::string> confine_pandoc(std::vector<std::string>& args, ToolEnvironment& env) {
  add_tex_confinement(env);
  if (is_information_run(args)) return ConfinedRun();
  auto folder = platform::ensure_private_temp_dir();
  if (!folder) return std::unexpected(folder.error());
  auto failed = [&] { return std::unexpected(fmt::format("Could not prepare Pandoc's picture rules in {}", *folder)); };
  std::string path = *folder + "/" + std::string(kPandocFilterPrefix) + "XXXXXX.lua";
  platform::UniqueFd fd(::mkostemps(path.data(), 4, O_CLOEXEC));
  if (!fd) return failed();
  ConfinedRun run(path);
  if (!platform::write_all(fd.get(), kOwnPicturesFilter) || !fd.close()) return failed();
  args.insert(args.begin(), "--lua-filter=" + path);
  return run;
}

std::expected<void, std::string> confine_libreoffice(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (!arg.starts_with(kProfileArg)) continue;
    std::filesystem::path profile = platform::percent_decoded(std::string_view(arg).substr(kProfileArg.size()));
    if (!profile.is_absolute()) continue;
    if (!ensure_profile_settings(profile / "user" / "registrymodifications.xcu"))
      return std::unexpected(fmt::format("Could not prepare the LibreOffice profile in {}", profile.string()));
  }
  return {};
}

}  // namespace

void add_tex_confinement(ToolEnvironment& env) {
  env.emplace_back("openin_any", "p");
  env.emplace_back("openout_any", "p");
  env.emplace_back("shell_escape", "f");
}

ConfinedRun::~ConfinedRun() {
  if (!m_file.empty()) ::unlink(m_file.c_str());
}

std::expected<ConfinedRun, std::string> confine_tool_run(std::string_view tool, std::vector<std::string>& args,
                                                         ToolEnvironment& env) {
  if (tool == "pandoc") return confine_pandoc(args, env);
  if (tool == "libreoffice") {
    if (auto prepared = confine_libreoffice(args); !prepared) return std::unexpected(prepared.error());
  }
  return ConfinedRun();
}

std::string_view own_pictures_filter() { return kOwnPicturesFilter; }

}  // namespace vxl::conversion_jobs
