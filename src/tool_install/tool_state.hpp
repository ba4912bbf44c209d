#pragma once
// The tool installation's state record: the detection part (cache, generation, the lock of a
// full detection, warnings per tool, tools still pending), the loaded catalogue, the install
// queue with its weights, the catalogue-refresh flag and the install-cancel flag. Each part has
// its own lock; none is held while another is taken, a program runs or an event is emitted.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/locked.hpp"
#include "tool_install/catalogue.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

struct DetectedTool {
  std::string path;
  std::string version;
  std::string source;  // "custom", "bundle", "managed" or "system"
  bool operator==(const DetectedTool&) const = default;
};

// Tool id to its detection result; a tool looked for and not found has no value.
using DetectionMap = std::map<std::string, std::optional<DetectedTool>>;

struct DetectionCache {
  std::chrono::steady_clock::time_point stamp;
  DetectionMap tools;
};

struct InstallProgress {
  std::string tool;
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::string phase;
  std::uint64_t received = 0;
  std::uint64_t size = 0;
  std::string message;
  double overall_percent = 0.0;
  bool operator==(const InstallProgress&) const = default;
};

struct InstallFailure {
  std::string tool;
  std::string error;
  bool operator==(const InstallFailure&) const = default;
};

struct InstallQueueState {
  bool running = false;
  std::vector<std::string> queue;
  double overall_percent = 0.0;
  std::optional<InstallProgress> current;
  std::vector<std::string> completed;
  std::vector<InstallFailure> failed;
  std::map<std::string, std::uint64_t> weights;  // never written to JSON
};

// Runs a tool's version probe: the first non-blank line of its version output, or the
// reason it gave none. The conversion-jobs layer provides it (app wiring); tests give their own.
using VersionProbe = std::function<Result<std::string>(std::string_view tool, const std::string& program)>;

// How the last network load of the catalogue ended, and when.
struct CatalogueFetch {
  std::chrono::steady_clock::time_point finished;
  Result<Manifest> outcome;
};

// The FFmpeg, Pandoc and ImageMagick checks: their version lines in one sentence, or why not.
using ToolChecks = std::function<Result<std::string>()>;

struct ToolState {
  shell::Locked<std::optional<DetectionCache>> detection_cache;
  std::atomic<std::uint64_t> detection_generation{0};
  std::mutex detection_lock;
  shell::Locked<std::map<std::string, std::string>> verification_notes;
  shell::Locked<std::vector<std::string>> detection_pending;
  // Orders the pending events: a copy of the list and its emission go together, so a later
  // event never carries a longer list than an earlier one.
  std::mutex detection_emission;

  shell::Locked<std::optional<Manifest>> catalogue;
  shell::Locked<std::optional<CatalogueFetch>> last_catalogue_fetch;
  // Held for a whole network load of the catalogue, so loads never overlap.
  std::mutex catalogue_fetch_lock;
  shell::Locked<InstallQueueState> install;

  std::atomic<bool> catalogue_refresh{false};
  std::atomic<bool> cancel{false};  // asks a running install to stop

  VersionProbe probe;
  ToolChecks checks;
  // A tool download that brings less than a byte a second for this long ends at that address.
  std::chrono::seconds download_low_speed_time{60};
};

}  // namespace vxl::tool_install
