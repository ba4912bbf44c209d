/*
 * Turns the steps of an install run into one overall percentage and reports them as events. Each
 * step is weighed against the queue and merged into the shared record under its lock, and the
 * finish call closes that record. Events go out from copies after the lock is released, so a
 * handler that asks for the state does not find it held.
 */
#include "tool_install/install_queue.hpp"

#include <algorithm>

#include "tool_install/detection.hpp"

namespace vxl::tool_install {

namespace {

// A tool without a recorded weight counts as 1, so it still moves the figure.
double weight_of(const InstallQueueState& state, const std::string& tool) {
  auto found = state.weights.find(tool);
  return found == state.weights.end() ? 1.0 : static_cast<double>(found->second);
}

}  // namespace

double phase_factor(const InstallProgress& p) {
  if (p.phase == "downloading") {
    // The size is not known, so no share can be worked out and division by zero is avoided.
    if (p.size == 0) return 0.0;
    return 0.8 * std::min(1.0, static_cast<double>(p.received) / static_cast<double>(p.size));
  }
  if (p.phase == "verifying") return 0.8;
  if (p.phase == "installing") return 0.85;
  if (p.phase == "checking") return 0.95;
  if (p.phase == "done") return 1.0;
  return 0.0;
}

// With weights 3 and 1, the second tool (index 1) half downloaded has factor 0.4, giving (3 + 0.4)
// * 100 / 4 = 85. The last tool's "done" would give 100 and is held at 99.
double step_percent(const InstallQueueState& state, const InstallProgress& p) {
  double total = 0.0;
  for (const auto& tool : state.queue) total += weight_of(state, tool);
  if (!(total > 0.0)) return 0.0;
  double done = 0.0;
  // An index past the end of the queue counts the whole queue as done instead of reading beyond
  // it.
  std::size_t before = std::min<std::uint64_t>(p.index, state.queue.size());
  for (std::size_t i = 0; i < before; ++i) done += weight_of(state, state.queue[i]);
  return std::min(99.0, (done + phase_factor(p) * weight_of(state, p.tool)) * 100.0 / total);
}

void emit_install_progress(shell::App& app, InstallProgress progress) {
  {
    auto state = app.state<ToolState>().install.lock();
    if (!state) return;
    double p = step_percent(**state, progress);
    (*state)->overall_percent = std::max((*state)->overall_percent, p);
    // The event carries the raised figure: a step worth 80 after a recorded 85 reports 85.
    progress.overall_percent = (*state)->overall_percent;
    (*state)->current = progress;
  }
  app.emit(kInstallProgressEvent, to_json(progress));
}

void finish_install_job(shell::App& app, std::vector<InstallFailure> failed, std::vector<std::string> completed) {
  auto& tools = app.state<ToolState>();
  // Done before the events, so a listener that detects again does not get the old result.
  invalidate_detection_cache(tools);
  InstallQueueState copy;
  {
    auto state = tools.install.lock();
    if (!state) return;
    (*state)->running = false;
    (*state)->failed = std::move(failed);
    (*state)->completed = std::move(completed);
    // A run that failed or left tools out keeps the figure it had reached.
    if ((*state)->failed.empty() && (*state)->completed.size() == (*state)->queue.size())
      (*state)->overall_percent = 100.0;
    copy = **state;
  }
  app.emit(kInstallFinishedEvent, to_json(copy));
  app.emit(kToolsChangedEvent, Json(nullptr));
}

InstallQueueState tool_install_state(shell::App& app) {
  auto state = app.state<ToolState>().install.lock();
  if (!state) return {};
  return **state;
}

Json to_json(const InstallProgress& p) {
  Json out = Json::object();
  out["tool"] = p.tool;
  out["index"] = p.index;
  out["total"] = p.total;
  out["phase"] = p.phase;
  out["received"] = p.received;
  out["size"] = p.size;
  out["message"] = p.message;
  out["overallPercent"] = p.overall_percent;
  return out;
}

Json to_json(const InstallQueueState& s) {
  Json out = Json::object();
  out["running"] = s.running;
  Json queue = Json::array();
  for (const auto& tool : s.queue) queue.push_back(tool);
  out["queue"] = std::move(queue);
  out["overallPercent"] = s.overall_percent;
  out["current"] = s.current ? to_json(*s.current) : Json(nullptr);
  Json completed = Json::array();
  for (const auto& tool : s.completed) completed.push_back(tool);
  out["completed"] = std::move(completed);
  Json failed = Json::array();
  for (const auto& f : s.failed) {
    Json one = Json::object();
    one["tool"] = f.tool;
    one["error"] = f.error;
    failed.push_back(std::move(one));
  }
  out["failed"] = std::move(failed);
  return out;
}

std::string json_text(const Json& value) { return value.dump(); }

}  // namespace vxl::tool_install
