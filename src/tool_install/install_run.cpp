/*
 * Cuts a request down to the known tools, claims the shared install queue, and works through the
 * tools on a spawned task, one at a time. install_tools claims the queue under its lock, fetches
 * the catalogue and hands both to run_install_job. The two functions share ToolState: its cancel
 * flag is read before each tool, and its queue collects the completed ones. Once running is set, a
 * run that cannot start is closed through fail_all, and a started one by the task itself.
 */
#include "tool_install/install_run.hpp"

#include <fmt/format.h>

#include <memory>

#include "shell/log.hpp"
#include "tool_install/catalogue_fetch.hpp"
#include "tool_install/detection.hpp"
#include "tool_install/install_queue.hpp"
#include "tool_install/tool_download.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

std::vector<std::string> install_order(const std::vector<std::string>& requested) {
  std::vector<std::string> out;
  // The outer loop goes over the known ids, so their order decides the result, unknown names drop
  // out, and the break keeps a name asked for twice from appearing twice.
  for (auto id : kDetectedTools)
    for (const auto& asked : requested)
      if (asked == id) {
        out.emplace_back(id);
        break;
      }
  return out;
}

void run_install_job(shell::App& app, const std::vector<std::string>& tools, const Manifest& catalogue,
                     const ToolInstaller& installer) {
  auto& state = app.state<ToolState>();
  std::vector<std::string> completed;
  std::vector<InstallFailure> failed;
  for (std::size_t index = 0; index < tools.size(); ++index) {
    const auto& tool = tools[index];
    if (state.cancel.load()) {
      // A tool not yet begun at cancellation is listed as failed without a progress event; the
      // loop goes on so that the tools behind it are listed too.
      failed.push_back({tool, std::string(kCancelledText)});
      continue;
    }
    InstallProgress base{tool, index, tools.size(), "downloading", 0, 0, "", 0.0};
    Result<void> outcome;
    // A tool that throws fails alone; the run goes on and is closed below in any case.
    try {
      outcome = installer(app, catalogue, tool, base);
    } catch (const std::exception& failure) {
      outcome = std::unexpected(fmt::format("the installation of {} failed: {}", tool, failure.what()));
    }
    if (outcome) {
      completed.push_back(tool);
      if (auto queue = state.install.lock()) (*queue)->completed.push_back(tool);
      base.phase = "done";
      emit_install_progress(app, base);
    } else {
      shell::logger("app_lib::tool_install")->warn("Could not install {}: {}", tool, outcome.error());
      // Only the text tells cancellation from failure, so an installer has to return exactly
      // kCancelledText to be shown as cancelled.
      base.phase = outcome.error() == kCancelledText ? "cancelled" : "failed";
      base.message = outcome.error();
      emit_install_progress(app, base);
      failed.push_back({tool, outcome.error()});
    }
  }
  finish_install_job(app, std::move(failed), std::move(completed));
}

Result<void> install_tools(shell::App& app, const std::vector<std::string>& requested, ToolInstaller installer) {
  auto tools = install_order(requested);
  if (tools.empty()) return {};
  auto& state = app.state<ToolState>();
  {
    // Check and claim happen under one lock, so two calls cannot both find running false. The
    // scope ends before the queue is locked again for the weights.
    auto queue = VXL_TRY(state.install.lock());
    if ((queue)->running) return std::unexpected(std::string("Tools are already being installed"));
    *queue = InstallQueueState{};
    (queue)->queue = tools;
    (queue)->running = true;
    // A flag left set by an earlier run would cancel the tools of this one before they began.
    state.cancel.store(false);
  }
  // Whatever ends this command early, the run it accepted is closed.
  auto fail_all = [&](const std::string& error) {
    std::vector<InstallFailure> failed;
    for (const auto& tool : tools) failed.push_back({tool, error});
    finish_install_job(app, std::move(failed), {});
    return std::unexpected(error);
  };
  Result<Manifest> catalogue = std::unexpected(std::string());
  try {
    catalogue = resolve_tool_bundle(app, false);
  } catch (const std::exception& failure) {
    return fail_all(failure.what());
  }
  if (!catalogue) return fail_all(catalogue.error());

  std::map<std::string, std::uint64_t> weights;
  for (const auto& tool : tools) {
    // The weight stays 1 when the catalogue has no entry, no asset for this platform or a size of
    // 0, so no tool weighs nothing.
    std::uint64_t weight = 1;
    if (auto entry = catalogue->tools.find(tool); entry != catalogue->tools.end())
      if (auto asset = entry->second.platforms.find(std::string(kPlatformKey));
          asset != entry->second.platforms.end() && asset->second.size > 0)
        weight = asset->second.size;
    weights[tool] = weight;
  }
  if (auto queue = state.install.lock()) (*queue)->weights = std::move(weights);

  // The task can outlive this call, so it shares ownership of the catalogue and copies the tool
  // list; app is captured by reference and must outlive the task.
  auto job = std::make_shared<Manifest>(std::move(*catalogue));
  auto started =
      app.spawn([&app, tools, job, installer = std::move(installer)] { run_install_job(app, tools, *job, installer); });
  if (!started) return fail_all(started.error());
  return {};
}

}  // namespace vxl::tool_install
