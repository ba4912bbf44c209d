/*
 * Decides which program stands for each external tool. A fixed table links a tool's id to its
 * setting key, version arguments and a function that lists its candidates; lookups by id go
 * through find_tool_profile. Managed copies are found from receipts and known places in the tools
 * folder, system ones by bare name. default_tool_program walks the candidates when nobody chose a
 * program, and user_tool_location reads the user's own choice from the settings store. Candidates
 * are worked out afresh on each call, so a copy installed meanwhile is seen without a restart.
 */
#include "tool_install/tool_profiles.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/path_names.hpp"
#include "platform/program_lookup.hpp"
#include "shell/components/store.hpp"
#include "shell/log.hpp"
#include "tool_install/file_io.hpp"
#include "tool_install/receipts.hpp"
#include "tool_install/vendor_folders.hpp"

namespace vxl::tool_install {

namespace {

// The managed copies under the tools folder that exist, in the order given.
std::vector<Candidate> managed_paths(std::initializer_list<std::string_view> relative) {
  // Without a home folder the list is simply empty, and the callers still add their system name.
  std::vector<Candidate> out;
  auto tools = tools_folder();
  if (!tools) return out;
  for (auto rel : relative) {
    auto path = platform::join_path(*tools, rel);
    if (path_exists(path)) out.push_back({path, "managed"});
  }
  return out;
}

std::vector<Candidate> ffmpeg_candidates() {
  auto out = managed_paths({"ffmpeg/ffmpeg", "ffmpeg/bin/ffmpeg"});
  out.push_back({"ffmpeg", "system"});
  return out;
}

// The managed copy comes from its receipt rather than from fixed places. The `true` on "convert"
// sets must_name_tool.
std::vector<Candidate> magick_candidates() {
  std::vector<Candidate> out;
  if (auto managed = managed_magick()) out.push_back({*managed, "managed"});
  out.push_back({"magick", "system"});
  // Debian ships ImageMagick 6 alone, whose program is "convert".
  out.push_back({"convert", "system", true});
  return out;
}

std::vector<Candidate> pandoc_candidates() {
  auto out = managed_paths({"pandoc/pandoc", "pandoc/bin/pandoc"});
  out.push_back({"pandoc", "system"});
  return out;
}

// Unlike the other tools, the system-wide installation comes before the managed copy.
std::vector<Candidate> libreoffice_candidates() {
  std::vector<Candidate> out;
  out.push_back({std::string(kSystemLibreOffice), "system"});
  if (auto managed = managed_libreoffice()) out.push_back({*managed, "managed"});
  out.push_back({"soffice", "system"});
  // Entries with a slash are real paths and must exist; bare names are left for the search path.
  // "soffice" therefore always stays, and the list is never empty.
  std::erase_if(out, [](const Candidate& c) { return c.path.find('/') != std::string::npos && !path_exists(c.path); });
  return out;
}

std::vector<Candidate> tex_candidates() {
  std::vector<Candidate> out;
  if (auto folder = managed_tex_folder()) out.push_back({platform::join_path(*folder, "pdflatex"), "managed"});
  out.push_back({"pdflatex", "system"});
  return out;
}

// The profiles keep spans into these arrays, so they must live as long as the table does.
constexpr std::array<std::string_view, 1> kDashVersion = {"-version"};
constexpr std::array<std::string_view, 1> kDoubleDashVersion = {"--version"};
constexpr std::array<std::string_view, 2> kHeadlessVersion = {"--headless", "--version"};

constexpr std::array<ToolProfile, 5> kProfiles = {{
    {"ffmpeg", "FFmpeg", "ffmpeg_install_location", kDashVersion, ffmpeg_candidates},
    {"magick", "ImageMagick", "magick_install_location", kDoubleDashVersion, magick_candidates},
    {"pandoc", "Pandoc", "pandoc_install_location", kDoubleDashVersion, pandoc_candidates},
    {"libreoffice", "LibreOffice", "libreoffice_install_location", kHeadlessVersion, libreoffice_candidates},
    {"tex", "TeX", "tex_install_location", kDoubleDashVersion, tex_candidates},
}};

}  // namespace

std::span<const ToolProfile> tool_profiles() { return kProfiles; }

// The pointer leads into the constant table and stays valid for the whole run; an unknown id gives
// null.
const ToolProfile* find_tool_profile(std::string_view id) {
  auto found = std::find_if(kProfiles.begin(), kProfiles.end(), [id](const ToolProfile& p) { return p.id == id; });
  return found == kProfiles.end() ? nullptr : &*found;
}

// Needs a receipt for this very tool; files in the folder alone do not count. A vendor install is
// tried first, then the two places an archive may put the program.
std::optional<std::string> managed_magick() {
  auto tools = tools_folder();
  auto receipt = read_receipt("magick");
  if (!tools || !receipt || receipt->tool != "magick") return std::nullopt;
  if (auto vendor = find_vendor_install(*tools, *receipt)) return vendor;
  if (!receipt->asset.ends_with(".tar.gz") && !receipt->asset.ends_with(".tar.xz") && !receipt->asset.ends_with(".zip"))
    return std::nullopt;
  for (std::string_view rel : {"magick/magick", "magick/bin/magick"}) {
    auto path = platform::join_path(*tools, rel);
    // The path must be the one the receipt names and lie within the tools folder, so another copy
    // at the second place is not taken by mistake.
    if (platform::same_path(path, receipt->bin) && path_within_root(*tools, path, false)) return path;
  }
  return std::nullopt;
}

// The receipt only matters for a vendor install. Without one, the program at its fixed place is
// enough.
std::optional<std::string> managed_libreoffice() {
  auto tools = tools_folder();
  if (!tools) return std::nullopt;
  if (auto receipt = read_receipt("libreoffice")) {
    if (auto vendor = find_vendor_install(*tools, *receipt)) return vendor;
  }
  auto path = platform::join_path(*tools, "libreoffice/program/soffice");
  if (path_exists(path)) return path;
  return std::nullopt;
}

// Returns the folder of the TeX programs, not a program. The receipt's folder is preferred; if any
// check on it fails, the fixed x86_64 folder is tried.
std::optional<std::string> managed_tex_folder() {
  auto tools = tools_folder();
  if (!tools) return std::nullopt;
  auto tex = platform::join_path(*tools, "tex");
  if (auto receipt = read_receipt("tex");
      receipt && receipt->tool == "tex" && receipt->bin.starts_with('/') && regular_file_exists(receipt->bin)) {
    // The receipt's program must lie inside tex/ once every link is resolved.
    char* tools_real = ::realpath(tools->c_str(), nullptr);
    char* tex_real = ::realpath(tex.c_str(), nullptr);
    char* bin_real = ::realpath(receipt->bin.c_str(), nullptr);
    // realpath gives null for a path it cannot resolve, and the null tests come first so that
    // path_within never sees one. A tex folder that is a link leading out of the tools folder
    // fails here as well.
    bool inside = tools_real && tex_real && bin_real && platform::path_within(tex_real, tools_real) &&
                  platform::path_within(bin_real, tex_real);
    // realpath allocated these with malloc, so they go back through free, which accepts null.
    std::free(tools_real);
    std::free(tex_real);
    std::free(bin_real);
    if (inside) {
      // The parent is taken from the path as the receipt writes it, not from the resolved one, so
      // links in it are kept.
      if (auto parent = platform::parent_of(receipt->bin); parent && !parent->empty()) return std::string(*parent);
    }
  }
  auto folder = platform::join_path(tex, "bin/x86_64-linux");
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return folder;
  return std::nullopt;
}

std::vector<Candidate> tool_candidates(std::string_view tool) {
  const auto* profile = find_tool_profile(tool);
  return profile ? profile->candidates() : std::vector<Candidate>{};
}

// An unknown id follows the same pattern as the table: "abc" gives "abc_install_location".
std::string tool_setting_key(std::string_view tool) {
  if (const auto* profile = find_tool_profile(tool)) return std::string(profile->setting_key);
  return fmt::format("{}_install_location", tool);
}

namespace {

// One log line for each setting and value that cannot be used, however often it is read.
void report_unusable_setting(const std::string& key, const Json& value) {
  // Both live for the whole run and are shared by all callers, hence the lock. It is released
  // before the line is logged.
  static std::mutex lock;
  static std::set<std::string> reported;
  auto shown = value.dump();
  {
    std::lock_guard guard(lock);
    // The zero character keeps key and value apart: without it "ab" with "c" and "a" with "bc"
    // would count as the same report.
    if (!reported.insert(key + '\0' + shown).second) return;
  }
  shell::logger("app_lib::tool_install")
      ->warn("settings.json: {} = {} is not a text; the tool is looked for in its usual places", key, shown);
}

}  // namespace

// {"value": "/opt/x"} gives "/opt/x". A missing, null or empty value gives none silently; any
// other type, such as {"value": 5}, gives none and is logged once.
std::optional<std::string> user_tool_location(shell::App& app, std::string_view tool) {
  if (!app.states().has<shell::Stores>()) return std::nullopt;
  auto store = app.state<shell::Stores>().open("settings.json", shell::StoreOptions{});
  if (!store) return std::nullopt;
  auto key = tool_setting_key(tool);
  auto value = (*store)->get(key);
  // A bare value is no setting the pages wrote, and reads as absent, as it does there.
  if (!value || !value->is_object()) return std::nullopt;
  auto member = value->find("value");
  if (member == value->end() || member->is_null()) return std::nullopt;
  if (!member->is_string()) {
    report_unusable_setting(key, *member);
    return std::nullopt;
  }
  auto text = member->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

// For ImageMagick without a managed copy: "magick" if the search path has it; else the full path
// of "convert" if names_tool accepts it; else "magick" again. An id without candidates is returned
// as the program name.
std::string default_tool_program(std::string_view tool, const NamesTool& names_tool) {
  auto candidates = tool_candidates(tool);
  if (candidates.empty()) return std::string(tool);
  auto search = platform::child_search_path(std::nullopt);
  std::optional<std::string> first_system;
  for (const auto& candidate : candidates) {
    if (candidate.origin == "managed") return candidate.path;
    if (!first_system) first_system = candidate.path;
    auto found = platform::find_program(candidate.path, search);
    if (!found) continue;
    // An ordinary candidate is returned as listed, but one that had to be checked is returned as
    // the file found, so the program that runs is the one that was checked.
    if (!candidate.must_name_tool) return candidate.path;
    if (names_tool && names_tool(tool, *found)) return *found;
  }
  // Set whenever the loop ends: the list was not empty, and a managed entry would have returned
  // already.
  return *first_system;
}

}  // namespace vxl::tool_install
