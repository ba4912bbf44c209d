#include "conversion_jobs/confinement.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <fstream>
#include <iterator>
#include <ranges>
#include <system_error>

#include "conversion_jobs/tool_limits.hpp"
#include "conversion_jobs/tool_location.hpp"
#include "platform/percent_decoding.hpp"
#include "platform/resource_limits.hpp"
#include "platform/staged_file.hpp"
#include "platform/temp_dir.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

namespace {

// A picture stays when its name is a relative path to a regular file inside the folder the
// document is read from, links resolved; an address (any scheme but data:, whose bytes are in
// the document), an absolute path, a drive, a ".." step, a device, a FIFO or a folder become
// the picture's description. Raw HTML, element styles and the metadata that writers read as
// files (an EPUB's cover and styles, a bibliography) lose such addresses too. The checks
// resolve names with realpath and test, started without a shell.
constexpr std::string_view kOwnPicturesFilter =
    R"LUA(-- Pictures come only from the document's own folder: a regular file below the folder Pandoc
-- reads them from (its working folder), named by a relative path.
local function run(program, args)
  local ok, out = pcall(pandoc.pipe, program, args, '')
  if ok then return out end
  return nil
end

local function real(path)
  local out = run('realpath', {'-q', '-e', '--', path})
  return out and (out:gsub('\n$', ''))
end

local here
local known = {}

-- Pandoc reads a local picture by its name with query and fragment dropped, %XX decoded.
local function local_path(src)
  src = src:gsub('[?#].*$', '')
  return (src:gsub('%%(%x%x)', function(hex) return string.char(tonumber(hex, 16)) end))
end

local function inside(path)
  here = here or real('.') or ''
  local found = real(path)
  -- A name that leads nowhere is left to Pandoc, which says what is missing.
  if found == nil then return true end
  if here == '' or (found ~= here and found:sub(1, #here + 1) ~= here .. '/') then return false end
  return run('test', {'-f', found}) ~= nil
end

local function own(src)
  if known[src] ~= nil then return known[src] end
  local verdict
  if src:match('^[Dd][Aa][Tt][Aa]:') then
    verdict = true
  elseif src:match('^%a[%w+.-]*:') or src:find('&', 1, true) then
    verdict = false
  else
    local path = local_path(src)
    verdict = path ~= '' and not path:match('^[/\\]') and not path:match('^%a:')
    for part in path:gmatch('[^/\\]+') do
      if part == '..' then verdict = false end
    end
    verdict = verdict and inside(path)
  end
  known[src] = verdict
  return verdict
end

function Image(image)
  if own(image.src) then return nil end
  return image.caption
end

-- Raw HTML is read again by the writers that embed what a page fetches (EPUB, a
-- self-contained page): every address there that is not the document's own is emptied.
local fetched = {src = true, srcset = true, poster = true, data = true, background = true,
                 ['xlink:href'] = true}
local linking = {link = true, image = true, use = true}

local function own_set(value)
  for candidate in value:gmatch('[^,]+') do
    local first = candidate:match('^%s*(%S+)')
    if first and not own(first) then return false end
  end
  return true
end

local function clean_tag(tag)
  local name = (tag:match('^<%s*([%w:-]+)') or ''):lower()
  local function check(attribute, equals, quote, value)
    local key = attribute:lower()
    if not (fetched[key] or (key == 'href' and linking[name])) then return nil end
    if own_set(value) then return nil end
    return attribute .. equals .. quote .. quote
  end
  tag = tag:gsub('([%w:-]+)(%s*=%s*)(["\'])(.-)%3', check)
  tag = tag:gsub('([%w:-]+)(%s*=%s*)()([^%s"\'>][^%s>]*)', function(attribute, equals, _, value)
    local key = attribute:lower()
    if not (fetched[key] or (key == 'href' and linking[name])) or own_set(value) then return nil end
    return attribute .. equals .. '""'
  end)
  return tag
end

local function clean_css(text)
  text = text:gsub('([Uu][Rr][Ll]%(%s*)(["\']?)([^"\')]*)%2(%s*%))', function(open, quote, value, close)
    if own(value) then return nil end
    return open .. close
  end)
  return (text:gsub('(@[Ii][Mm][Pp][Oo][Rr][Tt]%s*)(["\'])(.-)%2', function(open, quote, value)
    if own(value) then return nil end
    return open .. quote .. quote
  end))
end

local function clean_html(text)
  return clean_css(text:gsub('<%a[^>]*>', clean_tag))
end

local function raw(element)
  if not element.format:match('^html') then return nil end
  local text = clean_html(element.text)
  if text == element.text then return nil end
  element.text = text
  return element
end
RawInline = raw
RawBlock = raw

-- Attributes a page writes out as they are: a style's addresses and the fetched ones.
local function attributes(element)
  local changed = false
  for key, value in pairs(element.attributes) do
    local name = key:lower()
    local kept = value
    if name == 'style' then
      kept = clean_css(value)
    elseif fetched[name] and not own_set(value) then
      kept = ''
    end
    if kept ~= value then
      element.attributes[key] = kept
      changed = true
    end
  end
  if changed then return element end
  return nil
end
Div = attributes
Span = attributes
Link = attributes
Header = attributes
CodeBlock = attributes
Code = attributes

-- Metadata that writers and citations read as files.
local files = {'cover-image', 'css', 'bibliography', 'csl', 'citation-abbreviations'}

-- A list of values, not one value's inlines (whose items are elements).
local function is_list(value)
  if type(value) ~= 'table' or value.t ~= nil then return false end
  local first = value[1]
  return type(first) == 'string' or (type(first) == 'table' and first.t == nil)
end

function Meta(meta)
  local changed = false
  for _, key in ipairs(files) do
    local value = meta[key]
    if is_list(value) then
      local kept = pandoc.List()
      for _, item in ipairs(value) do
        if own(pandoc.utils.stringify(item)) then kept:insert(item) end
      end
      if #kept ~= #value then
        meta[key] = kept
        changed = true
      end
    elseif value ~= nil and type(value) ~= 'boolean' and not own(pandoc.utils.stringify(value)) then
      meta[key] = nil
      changed = true
    end
  end
  if changed then return meta end
  return nil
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

// The start-up sweep removes what a killed run left under these prefixes (platform/temp_dir.hpp).
constexpr std::string_view kPandocFilterPrefix = "vextrel-pandoc-";
constexpr std::string_view kRunFolderPrefix = "vextrel-run-";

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
//
// Pandoc's runtime maps its heap in a way the data limit does not see, so its own heap cap
// (GHCRTS, which a build without runtime options ignores with a warning rather than failing as
// it would for "+RTS" arguments) holds it to the same memory as every tool.
Result<void> confine_pandoc(std::vector<std::string>& args, ToolEnvironment& env, ConfinedRun& run) {
  add_tex_confinement(env);
  if (auto heap = platform::tool_memory_limit(); heap > 0) env.emplace_back("GHCRTS", fmt::format("-M{}m", heap >> 20));
  if (is_information_run(args)) return {};
  auto folder = VXL_TRY(platform::ensure_private_temp_dir());
  auto failed = [&] { return std::unexpected(fmt::format("Could not prepare Pandoc's picture rules in {}", folder)); };
  std::string path = folder + "/" + std::string(kPandocFilterPrefix) + "XXXXXX.lua";
  platform::UniqueFd fd(::mkostemps(path.data(), 4, O_CLOEXEC));
  if (!fd) return failed();
  run.own_file(path);
  if (!platform::write_all(fd.get(), kOwnPicturesFilter) || !fd.close()) return failed();
  args.insert(args.begin(), "--lua-filter=" + path);
  run.readable = pandoc_readable(args);
  return {};
}

// The run's own temporary folder, handed to it as TMPDIR.
Result<void> give_run_folder(ToolEnvironment& env, ConfinedRun& run) {
  auto folder = VXL_TRY(platform::ensure_private_temp_dir());
  std::string path = folder + "/" + std::string(kRunFolderPrefix) + "XXXXXX";
  if (::mkdtemp(path.data()) == nullptr)
    return std::unexpected(fmt::format("Could not create a temporary folder in {}", folder));
  run.own_folder(path);
  env.emplace_back("TMPDIR", path);
  return {};
}

Result<void> confine_libreoffice(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (!arg.starts_with(kProfileArg)) continue;
    std::filesystem::path profile = platform::percent_decoded(std::string_view(arg).substr(kProfileArg.size()));
    if (!profile.is_absolute()) continue;
    if (!ensure_profile_settings(profile / "user" / "registrymodifications.xcu"))
      return std::unexpected(fmt::format("Could not prepare the LibreOffice profile in {}", profile.string()));
  }
  return {};
}

// The folder a path lies in ("/" for one directly below it).
std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// An absolute path a run is handed, or that an option's value names: a folder counts by
// itself, a document by its folder (its pictures lie beside it), an option's file by itself.
// A name that names nothing yet (an output, a media folder to be made) adds nothing.
void add_named_path(std::string_view text, bool document, std::vector<std::string>& out) {
  if (!text.starts_with('/')) return;
  std::string path(text);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return;
  out.push_back(document && !S_ISDIR(info.st_mode) ? parent_of(path) : path);
}

}  // namespace

std::vector<std::string> pandoc_readable(const std::vector<std::string>& args) {
  std::optional<std::string> home = home_folder();
  // The top-level folders that hold the user's own files, temporary files of anyone, devices
  // and the kernel's views; the home folder's own is among them wherever it lies.
  std::set<std::string> closed = {"home", "root", "tmp",  "media", "mnt",       "run",
                                  "srv",  "dev",  "proc", "sys",   "lost+found"};
  if (home && home->size() > 1) closed.insert(home->substr(1, home->find('/', 1) - 1));
  std::vector<std::string> readable;
  auto add_children = [&](const std::string& folder, const std::set<std::string>& except) {
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || except.contains(name)) continue;
        readable.push_back((folder == "/" ? "" : folder) + "/" + name);
      }
      ::closedir(dir);
    }
  };
  // /var holds TeX's trees and caches beside its temporary files (and the home folders, on
  // systems that keep them there).
  std::set<std::string> closed_in_var = {"tmp"};
  if (home && home->starts_with("/var/")) closed_in_var.insert(home->substr(5, home->find('/', 5) - 5));
  closed.insert("var");
  add_children("/", closed);
  add_children("/var", closed_in_var);
  for (const char* path : {"/dev/null", "/dev/urandom", "/dev/random", "/sys/devices/system/cpu"})
    readable.emplace_back(path);
  readable.push_back(platform::temp_dir());
  if (home) {
    // Pandoc's data, TeX's user trees and caches (TeX Live's ".texlive<year>", MiKTeX's), the
    // fonts LuaLaTeX may take and the program's own tools.
    for (const char* below :
         {".local/share/pandoc", ".pandoc", "texmf", ".texmf", ".texmf-var", ".texmf-config", ".miktex", ".fonts",
          ".local/share/fonts", ".fontconfig", ".config/fontconfig", ".cache/fontconfig", ".vextrel", "bin"})
      readable.push_back(*home + "/" + below);
    if (DIR* dir = ::opendir(home->c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        if (std::string_view(entry->d_name).starts_with(".texlive")) readable.push_back(*home + "/" + entry->d_name);
      }
      ::closedir(dir);
    }
  }
  for (const char* variable :
       {"XDG_DATA_HOME", "XDG_CACHE_HOME", "TEXMFHOME", "TEXMFVAR", "TEXMFCONFIG", "TEXMFCACHE"}) {
    const char* value = std::getenv(variable);
    if (!value || *value != '/') continue;
    std::string folder = value;
    if (std::string_view(variable) == "XDG_DATA_HOME") folder += "/pandoc";
    if (std::string_view(variable) == "XDG_CACHE_HOME") folder += "/fontconfig";
    readable.push_back(folder);
  }
  for (const auto& arg : args) {
    std::string_view text = arg;
    bool document = !text.starts_with('-');
    if (!document) {
      auto equals = text.find('=');
      if (equals == std::string_view::npos) continue;
      text.remove_prefix(equals + 1);
    }
    // A search path ("--resource-path=/a:/b") names each of its folders.
    for (auto part : std::views::split(text, ':'))
      add_named_path(std::string_view(part.begin(), part.end()), document, readable);
  }
  return readable;
}

void add_tex_confinement(ToolEnvironment& env) {
  env.emplace_back("openin_any", "p");
  env.emplace_back("openout_any", "p");
  env.emplace_back("shell_escape", "f");
}

ConfinedRun::~ConfinedRun() {
  if (!m_file.empty()) ::unlink(m_file.c_str());
  std::error_code ignored;
  // remove_all removes links as links and never follows one.
  if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
}

Result<ConfinedRun> confine_tool_run(std::string_view tool, std::vector<std::string>& args, ToolEnvironment& env) {
  VXL_TRY(check_tool_inputs(tool, args));
  ConfinedRun run;
  VXL_TRY(give_run_folder(env, run));
  if (tool == "pandoc") {
    VXL_TRY(confine_pandoc(args, env, run));
  }
  if (tool == "libreoffice") {
    VXL_TRY(confine_libreoffice(args));
  }
  return run;
}

std::string_view own_pictures_filter() { return kOwnPicturesFilter; }

}  // namespace vxl::conversion_jobs
