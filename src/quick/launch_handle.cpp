#include "quick/launch_handle.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "platform/utf8.hpp"
#include "quick/background.hpp"
#include "quick/batching.hpp"
#include "quick/handover.hpp"
#include "quick/launch_parse.hpp"
#include "shell/log.hpp"
#include "platform/result.hpp"

namespace vxl::quick {

namespace {

// A right-click action whose files were all refused although something is there (a folder, a
// device behind a link, a link that leads round in a circle): dropped in silence, the launch
// would only open an empty main window. As a job of those files, the worker's file check says
// for each why it cannot be converted (a missing file becomes a job of its own when the launch is
// read, for the same reason). "Open" stays with the main window, whose own intake answers it.
std::optional<QuickLaunchJob> refused_files_job(const std::vector<std::string>& args) {
  auto flag = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("--vxl-"); });
  if (flag == args.end()) return std::nullopt;
  auto rest = flag + 1;
  QuickAction action;
  if (*flag == "--vxl-crop") {
    action = QuickAction::crop();
  } else if (*flag == "--vxl-trim") {
    action = QuickAction::trim();
  } else if (*flag == "--vxl-convert" || *flag == "--vxl-compress") {
    if (rest == args.end()) return std::nullopt;
    auto value = normalise_launch_value(*rest);
    bool convert = *flag == "--vxl-convert";
    if (!value || (!convert && *value != "balanced" && *value != "smallest")) return std::nullopt;
    action = convert ? QuickAction::convert(std::move(*value)) : QuickAction::compress(std::move(*value));
    ++rest;
  } else {
    return std::nullopt;
  }
  auto separator = std::find(rest, args.end(), "--");
  if (separator == args.end()) return std::nullopt;
  std::vector<std::string> files;
  for (auto it = separator + 1; it != args.end(); ++it) {
    struct stat info {};
    if (!it->starts_with('/') || !platform::is_valid_utf8(*it) || ::lstat(it->c_str(), &info) != 0) continue;
    if (std::find(files.begin(), files.end(), *it) == files.end()) files.push_back(*it);
  }
  if (files.empty()) return std::nullopt;
  return QuickLaunchJob{std::move(action), std::move(files)};
}

}  // namespace

Result<void> handle_quick_launch(shell::App& app, const std::vector<std::string>& args, bool initial) {
  bool already_started = initial && (is_background_mode(app) || has_quick_work(app));
  shell::logger("app_lib::quick")
      ->info("Handling launch: initial={}, queued=0, already_started={}", initial, already_started);
  auto jobs = parse_quick_launch(args, {}, already_started);
  if (!jobs || jobs->empty()) {
    if (auto refused = refused_files_job(args)) {
      jobs.emplace();
      jobs->push_back(std::move(*refused));
    }
  }
  if (!jobs) return open_main_window(app);
  if (!app.windows().exists("main") && !is_background_mode(app)) set_background_mode(app, true);
  for (auto& job : *jobs) batch_quick_job(app, std::move(job));
  return {};
}

Result<void> handle_startup_launch(shell::App& app, const std::vector<std::string>& args) {
  return handle_quick_launch(app, args, true);
}

}  // namespace vxl::quick
