/*
 * Finds the installed tools by probing candidate programs for their version, with one thread per
 * tool, and keeps the result in `ToolState`. `detect_installed_tools` holds the detection lock for
 * a whole run, so runs follow one another and a waiting caller may use the finished result. Each
 * worker calls `detect_tool`, then takes its id off the shared pending list and sends that list
 * out as progress. A generation counter keeps a run that was overtaken by an invalidation from
 * filling the cache.
 */
#include "tool_install/detection.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "tool_install/file_io.hpp"
#include "tool_install/receipts.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes stay as
// they are.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Result<std::string> probe(shell::App& app, std::string_view tool, const std::string& program) {
  auto& state = app.state<ToolState>();
  if (!state.probe) return std::unexpected(std::string("No tool version probe is connected"));
  return state.probe(tool, program);
}

}  // namespace

std::optional<DetectedTool> detect_tool(shell::App& app, std::string_view tool) {
  auto& state = app.state<ToolState>();
  // The note from earlier goes first, so it does not outlive the new detection.
  if (auto notes = state.verification_notes.lock()) (*notes)->erase(std::string(tool));
  if (auto custom = user_tool_location(app, tool)) {
    // A user-chosen location that fails its probe does not end the search; the candidates below
    // are tried next.
    if (auto version = probe(app, tool, *custom)) return DetectedTool{*custom, *version, "custom"};
  }
  // The first candidate that passes wins, so the order of `tool_candidates` is the order of
  // preference.
  for (const auto& candidate : tool_candidates(tool)) {
    auto version = probe(app, tool, candidate.path);
    if (!version) continue;
    if (candidate.must_name_tool && !version_output_matches_tool(tool, *version)) continue;
    std::string source = candidate.origin;
    if (source == "managed") {
      // "managed" becomes "bundle" only when a receipt can be read and the program it names still
      // exists.
      auto receipt = read_receipt(tool);
      if (receipt && path_exists(receipt->bin)) source = "bundle";
    }
    return DetectedTool{candidate.path, *version, source};
  }
  return std::nullopt;
}

void emit_detection_progress(shell::App& app) {
  auto& state = app.state<ToolState>();
  // Held over both the copy and the event. Otherwise two workers could send their lists in reverse
  // order, and a finished tool would seem pending again. The list's own lock is taken inside this
  // one, so callers must not hold it.
  std::lock_guard emission(state.detection_emission);
  std::vector<std::string> pending;
  if (auto list = state.detection_pending.lock()) pending = **list;
  Json ids = Json::array();
  for (const auto& id : pending) ids.push_back(id);
  app.emit(kDetectionProgressEvent, Json{{"pending", std::move(ids)}});
}

void invalidate_detection_cache(ToolState& state) {
  // Raised before the cache is cleared: a run that stores earlier is wiped here, and one that
  // stores later sees the new number and does not store.
  state.detection_generation.fetch_add(1);
  if (auto cache = state.detection_cache.lock()) **cache = std::nullopt;
}

DetectionMap detect_installed_tools(shell::App& app, bool refresh) {
  auto& state = app.state<ToolState>();
  // Sent before waiting for the lock, so the caller's side learns at once what a running detection
  // still has to do.
  emit_detection_progress(app);
  auto start = std::chrono::steady_clock::now();
  std::lock_guard detection(state.detection_lock);
  {
    auto cache = state.detection_cache.lock();
    // `start` was taken before the wait. A refresh asked for at 10 accepts a result stamped 12,
    // finished while it waited, but not one stamped 8.
    if (cache && **cache && (!refresh || (**cache)->stamp >= start)) return (**cache)->tools;
  }
  // Read before the workers start, so an invalidation at any moment of the run is noticed.
  auto generation = state.detection_generation.load();
  if (auto pending = state.detection_pending.lock())
    **pending = std::vector<std::string>(kDetectedTools.begin(), kDetectedTools.end());
  emit_detection_progress(app);

  // An empty outer value means that the worker failed, an empty inner one that the tool was not
  // found. Each worker writes only its own slot, so no lock is needed.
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
          // The list's lock ends with this statement, before the progress call takes it again.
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
  // Destroying the threads joins them; `results` may be read only after that.
  workers.clear();
  DetectionMap found;
  for (std::size_t i = 0; i < kDetectedTools.size(); ++i) {
    if (results[i]) found.emplace(std::string(kDetectedTools[i]), *results[i]);
  }
  if (auto cache = state.detection_cache.lock()) {
    // An overtaken run still returns its map to its own caller but leaves the cache empty.
    if (state.detection_generation.load() == generation)
      **cache = DetectionCache{std::chrono::steady_clock::now(), found};
  }
  return found;
}

// Checks the id and the path only; no program is run, and the path comes back unchanged.
Result<std::string> validate_manual_tool_path(std::string_view tool, const std::string& path) {
  if (std::find(kDetectedTools.begin(), kDetectedTools.end(), tool) == kDetectedTools.end())
    return std::unexpected(std::string("Unknown tool"));
  if (!path.starts_with('/')) return std::unexpected(std::string("Choose an absolute executable path"));
  if (!regular_file_exists(path))
    return std::unexpected(std::string("Choose the tool's executable or LibreOffice application"));
  return path;
}

bool version_output_matches_tool(std::string_view tool, std::string_view text) {
  auto lower = lowered(text);
  if (tool == "ffmpeg") return lower.starts_with("ffmpeg version");
  // The trailing space matters: "pandoc-crossref 0.3" does not pass as pandoc.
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
  // A tool that was not found is written as null, while one whose detection failed has no key.
  for (const auto& [id, tool] : tools) out[id] = tool ? to_json(*tool) : Json(nullptr);
  return out;
}

}  // namespace vxl::tool_install
