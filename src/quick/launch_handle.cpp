#include "quick/launch_handle.hpp"

#include "quick/background.hpp"
#include "quick/batching.hpp"
#include "quick/handover.hpp"
#include "quick/launch_parse.hpp"
#include "shell/log.hpp"

namespace vxl::quick {

std::expected<void, std::string> handle_quick_launch(shell::App& app, const std::vector<std::string>& args,
                                                     bool initial) {
  bool already_started = initial && (is_background_mode(app) || has_quick_work(app));
  shell::logger("app_lib::quick")
      ->info("Handling launch: initial={}, queued=0, already_started={}", initial, already_started);
  auto jobs = parse_quick_launch(args, {}, already_started);
  if (!jobs) return open_main_window(app);
  if (!app.windows().exists("main") && !is_background_mode(app)) set_background_mode(app, true);
  for (auto& job : *jobs) batch_quick_job(app, std::move(job));
  return {};
}

std::expected<void, std::string> handle_startup_launch(shell::App& app, const std::vector<std::string>& args) {
  return handle_quick_launch(app, args, true);
}

}  // namespace vxl::quick
