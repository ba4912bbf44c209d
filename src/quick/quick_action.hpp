#pragma once
// What a right-click launch asks for (`QuickAction`), the launch form of a job and the job a
// worker window takes, with their JSON forms: the reader of an action argument and the compact
// writer of `take_quick_jobs`.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl::quick {

// The order is fixed: it is the variant number, the order of the tags in the reader's refusal
// and of the writer's cases.
enum class ActionKind : std::uint8_t { Convert = 0, Compress = 1, Crop = 2, Trim = 3, Open = 4 };

struct QuickAction {
  ActionKind kind = ActionKind::Open;
  // The format for Convert, the preset for Compress, empty otherwise.
  std::string text;

  static QuickAction convert(std::string format) { return {ActionKind::Convert, std::move(format)}; }
  static QuickAction compress(std::string preset) { return {ActionKind::Compress, std::move(preset)}; }
  static QuickAction crop() { return {ActionKind::Crop, {}}; }
  static QuickAction trim() { return {ActionKind::Trim, {}}; }
  static QuickAction open() { return {ActionKind::Open, {}}; }
};

// Same kind and, for Convert and Compress, byte-equal texts: the batching merges only these.
bool same_action(const QuickAction& a, const QuickAction& b);

struct QuickLaunchJob {
  QuickAction action;
  std::vector<std::string> files;  // absolute, in command-line order, no two byte-equal
};

struct QuickJob {
  std::string id;  // version 4 UUID, hyphenated lower case
  QuickAction action;
  std::vector<std::string> files;
};

// {"action":"convert","format":…}, or the array form ["convert", "png"]; tags exact.
[[nodiscard]] Result<QuickAction> read_quick_action(const Json& value);
Json action_json(const QuickAction& action);
// The `take_quick_jobs` answer: members in the order id, action, files; written compactly.
Json quick_jobs_json(const std::vector<QuickJob>& jobs);
std::string write_quick_jobs(const std::vector<QuickJob>& jobs);

}  // namespace vxl::quick
