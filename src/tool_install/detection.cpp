#include "tool_install/detection.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "platform/path_names.hpp"
#include "shell/components/store.hpp"
#include "tool_install/file_io.hpp"
#include "tool_install/receipts.hpp"
#include "tool_install/vendor_folders.hpp"

namespace vxl::tool_install {

namespace {

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool existing_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The managed copies under the tools folder that exist, in the order given.
std::vector<Candidate> managed_paths(std::initializer_list<std::string_view> relative) {
  std::vector<Candidate> out;
  auto tools = tools_folder();
  if (!tools) return out;
  for (auto rel : relative) {
    auto path = platform::join_path(*tools, rel);
    if (exists(path)) out.push_back({path, "managed"});
  }
  return out;
}

std::expected<std::string, std::string> probe(shell::App& app, std::string_view tool, const std::string& program) {
  auto& state = app.state<ToolState>();
  if (!state.probe) return std::unexpected(std::string("No tool version probe is connected"));
  return state.probe(tool, program);
}

// The user's own program for the tool: a non-empty text under "<tool>_install_location".
std::optional<std::string> custom_path(shell::App& app, std::string_view tool) {
  if (!app.states().has<shell::Stores>()) return std::nullopt;
  auto store = app.state<shell::Stores>().open("settings.json", shell::StoreOptions{});
  if (!store) return std::nullopt;
  auto value = (*store)->get(fmt::format("{}_install_location", tool));
  if (!value || !value->is_object()) return std::nullopt;
  auto member = value->find("value");
  if (member == value->end() || !member->is_string()) return std::nullopt;
  auto text = member->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> managed_magick() {
  auto tools = tools_folder();
  auto receipt = read_receipt("magick");
  if (!tools || !receipt || receipt->tool != "magick") return std::nullopt;
  if (auto vendor = find_vendor_install(*tools, *receipt)) return vendor;
  if (!receipt->asset.ends_with(".tar.gz") && !receipt->asset.ends_with(".tar.xz") && !receipt->asset.ends_with(".zip"))
    return std::nullopt;
  for (std::string_view rel : {"magick/magick", "magick/bin/magick"}) {
    auto path = platform::join_path(*tools, rel);
    if (platform::same_path(path, receipt->bin) && path_within_root(*tools, path, false)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> managed_libreoffice() {
  auto tools = tools_folder();
  if (!tools) return std::nullopt;
  if (auto receipt = read_receipt("libreoffice")) {
    if (auto vendor = find_vendor_install(*tools, *receipt)) return vendor;
  }
  auto path = platform::join_path(*tools, "libreoffice/program/soffice");
  if (exists(path)) return path;
  return std::nullopt;
}

std::optional<std::string> managed_tex_folder() {
  auto tools = tools_folder();
  if (!tools) return std::nullopt;
  auto tex = platform::join_path(*tools, "tex");
  if (auto receipt = read_receipt("tex");
      receipt && receipt->tool == "tex" && receipt->bin.starts_with('/') && existing_file(receipt->bin)) {
    // The receipt's program must lie inside tex/ once every link is resolved.
    char* tools_real = ::realpath(tools->c_str(), nullptr);
    char* tex_real = ::realpath(tex.c_str(), nullptr);
    char* bin_real = ::realpath(receipt->bin.c_str(), nullptr);
    bool inside = tools_real && tex_real && bin_real && platform::path_within(tex_real, tools_real) &&
                  platform::path_within(bin_real, tex_real);
    std::free(tools_real);
    std::free(tex_real);
    std::free(bin_real);
    if (inside) {
      if (auto parent = platform::parent_of(receipt->bin); parent && !parent->empty()) return std::string(*parent);
    }
  }
  auto folder = platform::join_path(tex, "bin/x86_64-linux");
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return folder;
  return std::nullopt;
}

std::vector<Candidate> tool_candidates(std::string_view tool) {
  std::vector<Candidate> out;
  if (tool == "ffmpeg") {
    out = managed_paths({"ffmpeg/ffmpeg", "ffmpeg/bin/ffmpeg"});
    out.push_back({"ffmpeg", "system"});
  } else if (tool == "pandoc") {
    out = managed_paths({"pandoc/pandoc", "pandoc/bin/pandoc"});
    out.push_back({"pandoc", "system"});
  } else if (tool == "magick") {
    if (auto managed = managed_magick()) out.push_back({*managed, "managed"});
    out.push_back({"magick", "system"});
    // Debian ships ImageMagick 6 alone, whose program is "convert"; it is taken only when its
    // version line names ImageMagick (see detect_tool).
    out.push_back({"convert", "system"});
  } else if (tool == "libreoffice") {
    out.push_back({std::string(kSystemLibreOffice), "system"});
    if (auto managed = managed_libreoffice()) out.push_back({*managed, "managed"});
    out.push_back({"soffice", "system"});
    std::erase_if(out, [](const Candidate& c) { return c.path.find('/') != std::string::npos && !exists(c.path); });
  } else if (tool == "tex") {
    if (auto folder = managed_tex_folder()) out.push_back({platform::join_path(*folder, "pdflatex"), "managed"});
    out.push_back({"pdflatex", "system"});
  }
  return out;
}

std::optional<DetectedTool> detect_tool(shell::App& app, std::string_view tool) {
  auto& state = app.state<ToolState>();
  if (auto notes = state.verification_notes.lock()) (*notes)->erase(std::string(tool));
  if (auto custom = custom_path(app, tool)) {
    if (auto version = probe(app, tool, *custom)) return DetectedTool{*custom, *version, "custom"};
  }
  for (const auto& candidate : tool_candidates(tool)) {
    auto version = probe(app, tool, candidate.path);
    if (!version) continue;
    if (candidate.path == "convert" && !version_output_matches_tool("magick", *version)) continue;
    std::string source = candidate.origin;
    if (source == "managed") {
      auto receipt = read_receipt(tool);
      if (receipt && exists(receipt->bin)) source = "bundle";
    }
    return DetectedTool{candidate.path, *version, source};
  }
  return std::nullopt;
}

void emit_detection_progress(shell::App& app) {
  auto& state = app.state<ToolState>();
  std::lock_guard emission(state.detection_emission);
  std::vector<std::string> pending;
  if (auto list = state.detection_pending.lock()) pending = **list;
  Json ids = Json::array();
  for (const auto& id : pending) ids.push_back(id);
  app.emit(kDetectionProgressEvent, Json{{"pending", std::move(ids)}});
}

void invalidate_detection_cache(ToolState& state) {
  state.detection_generation.fetch_add(1);
  if (auto cache = state.detection_cache.lock()) **cache = std::nullopt;
}

DetectionMap detect_installed_tools(shell::App& app, bool refresh) {
  auto& state = app.state<ToolState>();
  emit_detection_progress(app);
  auto start = std::chrono::steady_clock::now();
  std::lock_guard detection(state.detection_lock);
  {
    auto cache = state.detection_cache.lock();
    if (cache && **cache && (!refresh || (**cache)->stamp >= start)) return (**cache)->tools;
  }
  auto generation = state.detection_generation.load();
  if (auto pending = state.detection_pending.lock())
    **pending = std::vector<std::string>(kDetectedTools.begin(), kDetectedTools.end());
  emit_detection_progress(app);

  std::array<std::optional<std::optional<DetectedTool>>, kDetectedTools.size()> results;
  std::vector<std::jthread> workers;
  for (std::size_t i = 0; i < kDetectedTools.size(); ++i) {
    workers.emplace_back([&app, &state, &results, i] {
      std::string id(kDetectedTools[i]);
      // The id leaves the pending list also when the detection failed, so that no tool stays
      // "pending" until the next detection.
      struct Done {
        shell::App& app;
        ToolState& state;
        const std::string& id;
        ~Done() {
          if (auto pending = state.detection_pending.lock()) std::erase(**pending, id);
          emit_detection_progress(app);
        }
      } done{app, state, id};
      try {
        results[i] = detect_tool(app, id);
      } catch (...) {
        // A failed worker contributes nothing: its tool is absent from the map.
      }
    });
  }
  workers.clear();
  DetectionMap found;
  for (std::size_t i = 0; i < kDetectedTools.size(); ++i) {
    if (results[i]) found.emplace(std::string(kDetectedTools[i]), *results[i]);
  }
  if (auto cache = state.detection_cache.lock()) {
    if (state.detection_generation.load() == generation)
      **cache = DetectionCache{std::chrono::steady_clock::now(), found};
  }
  return found;
}

std::expected<std::string, std::string> validate_manual_tool_path(std::string_view tool, const std::string& path) {
  if (std::find(kDetectedTools.begin(), kDetectedTools.end(), tool) == kDetectedTools.end())
    return std::unexpected(std::string("Unknown tool"));
  if (!path.starts_with('/')) return std::unexpected(std::string("Choose an absolute executable path"));
  if (!existing_file(path))
    return std::unexpected(std::string("Choose the tool's executable or LibreOffice application"));
  return path;
}

bool version_output_matches_tool(std::string_view tool, std::string_view text) {
  auto lower = lowered(text);
  if (tool == "ffmpeg") return lower.starts_with("ffmpeg version");
  if (tool == "pandoc") return lower.starts_with("pandoc ");
  if (tool == "libreoffice") return lower.starts_with("libreoffice ");
  if (tool == "magick") return lower.find("imagemagick") != std::string::npos;
  if (tool == "tex") return lower.find("pdftex") != std::string::npos || lower.find("pdflatex") != std::string::npos;
  return false;
}

Json to_json(const DetectedTool& t) {
  Json out = Json::object();
  out["path"] = t.path;
  out["version"] = t.version;
  out["source"] = t.source;
  return out;
}

Json to_json(const DetectionMap& tools) {
  Json out = Json::object();
  for (const auto& [id, tool] : tools) out[id] = tool ? to_json(*tool) : Json(nullptr);
  return out;
}

}  // namespace vxl::tool_install
