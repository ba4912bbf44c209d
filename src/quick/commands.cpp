/*
 * Answers the commands that pages send for right-click work. Each handler reads its arguments from
 * the call, passes the work to the batching, reservation, handover or desktop functions, and
 * answers with JSON, often null. The desktop functions may be unset, and then the command does
 * nothing and still answers null. The table at the end ties each command name to its handler, so
 * the argument names there and in the handler must agree.
 */
#include "quick/commands.hpp"

#include <sys/stat.h>

#include "conversion_files/folder_probe.hpp"
#include "platform/path_names.hpp"
#include "quick/background.hpp"
#include "quick/batching.hpp"
#include "quick/handover.hpp"
#include "quick/reservation.hpp"
#include "quick/worker_label.hpp"
#include "shell/log.hpp"
#include "platform/result.hpp"

namespace vxl::quick {

namespace {

using shell::Call;
namespace arg = shell::arg;

auto log() { return shell::logger("app_lib::quick"); }

// Follows links, so a link whose target is gone counts as missing, as does a path that stat cannot
// reach.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// A link to a regular file passes; a folder or a device does not.
bool is_regular(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Result<Json> take_jobs(Call& call) { return quick_jobs_json(take_quick_jobs(call.app(), call.label())); }

Result<Json> set_busy(Call& call) {
  quick_set_busy(call.app(), call.label(), VXL_TRY(call.boolean("busy")));
  return nullptr;
}

Result<Json> open_files(Call& call) {
  auto files = VXL_TRY(call.texts("files"));
  // Files that vanished or are not regular are dropped without an error. When none is left the
  // main window is not opened, and the page gets the same null either way.
  std::erase_if(files, [](const std::string& file) { return !is_regular(file); });
  if (files.empty()) return nullptr;
  open_files_in_main_window(call.app(), files);
  return nullptr;
}

Result<Json> take_files(Call& call) { return Json(take_open_files(call.app())); }

Result<Json> reserve(Call& call) {
  ReserveRequest request;
  request.source = VXL_TRY(call.text("source"));
  request.extension = VXL_TRY(call.text("extension"));
  request.compress = VXL_TRY(call.boolean("compress"));
  request.folder = VXL_TRY(call.boolean("folder"));
  // The window's label goes with the request; discard_outputs_of is later called with that same
  // label when the window is destroyed.
  return quick_reserve_output(call.app(), call.label(), request);
}

Result<Json> release(Call& call) {
  quick_release_output(call.app(), VXL_TRY(call.text("path")));
  return nullptr;
}

Result<Json> discard(Call& call) {
  quick_discard_output(call.app(), VXL_TRY(call.text("path")));
  return nullptr;
}

Result<Json> update_progress(Call& call) {
  auto path = VXL_TRY(call.text("path"));
  (void)VXL_TRY(call.optional_number("fraction"));  // read, not used on this platform
  auto message = VXL_TRY(call.text("message"));
  // The log line is the whole effect: no progress is stored or shown.
  log()->info("Right-click conversion {}: {}", path, message);
  return nullptr;
}

Result<Json> notify(Call& call) {
  auto title = VXL_TRY(call.text("title"));
  auto body = VXL_TRY(call.text("body"));
  (void)VXL_TRY(call.optional_text("reveal"));  // the notification carries title and body only
  auto& desktop = quick_state(call.app()).desktop;
  // Tested before the spawn, so no task is started when there is nothing to call.
  if (!desktop.notify) return nullptr;
  // The bus may be slow or absent: the page never waits for it, and a failure is only logged.
  auto sent = call.app().spawn([notify = desktop.notify, title = std::move(title), body = std::move(body)] {
    // Runs after the handler may have returned, so it works on its own copies of the function and
    // the texts and refers to nothing of the call.
    if (auto shown = notify(title, body); !shown) log()->warn("Couldn't show a notification: {}", shown.error());
  });
  if (!sent) log()->warn("Couldn't show a notification: {}", sent.error());
  return nullptr;
}

Result<Json> reveal(Call& call) {
  auto selected = reveal_selection(VXL_TRY(call.texts("paths")));
  // Paths that are gone are no error: the page gets null and no folder is shown.
  if (selected.empty()) return nullptr;
  auto folder = platform::parent_of(selected.front());
  log()->info("Showing {} new file(s) in {}", selected.size(), folder ? std::string(*folder) : std::string());
  auto& desktop = quick_state(call.app()).desktop;
  if (!desktop.reveal) return nullptr;
  // The page is not told of the failure, since the files themselves exist whether or not they are
  // shown.
  if (auto shown = desktop.reveal(selected); !shown) log()->warn("Couldn't show the new files: {}", shown.error());
  return nullptr;
}

Result<Json> prompt(Call& call) {
  auto title = VXL_TRY(call.text("title"));
  auto message = VXL_TRY(call.text("message"));
  auto buttons = VXL_TRY(call.texts("buttons"));
  // Checked before the desktop is asked, so a bad request is an error even where no prompt
  // function is set.
  if (buttons.empty() || buttons.size() > 3) return std::unexpected(std::string("A prompt needs one to three buttons"));
  log()->info("Background conversion needs input: {}: {}", title, message);
  auto& desktop = quick_state(call.app()).desktop;
  if (!desktop.prompt) return nullptr;
  auto pressed = VXL_TRY(desktop.prompt(title, message, buttons));
  // The answer is a zero-based index into `buttons`: with three buttons 0 to 2 are passed on,
  // while 3 or no press at all becomes null. The page must therefore treat null as no choice made,
  // which is also what it gets without a prompt function.
  if (!pressed || *pressed >= buttons.size()) return nullptr;
  return Json(*pressed);
}

Result<Json> prepare_file_access(Call& call) {
  auto files = VXL_TRY(call.texts("files"));
  // The caller is tested first, so that another window gets its refusal before its paths are
  // looked at.
  if (!is_worker_label(call.label()))
    return std::unexpected(std::string("File access is only requested by the right-click worker"));
  // A single relative path refuses the whole list, and so does an empty list, before any folder is
  // probed.
  if (files.empty() || std::any_of(files.begin(), files.end(), [](const auto& f) { return !f.starts_with('/'); }))
    return std::unexpected(std::string("The conversion needs absolute file paths"));
  VXL_TRY(conversion_files::probe_folder_access(files));
  return true;
}

}  // namespace

// Works in two passes: the first keeps absolute paths that exist, the second keeps those in the
// folder of the first one kept. With /a/1.png missing, the list /a/1.png, /b/2.png, /a/3.png,
// /b/4.png settles on /b, and /a/3.png is left out. The order of the input is kept.
std::vector<std::string> reveal_selection(const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  for (const auto& path : paths)
    if (path.starts_with('/') && exists(path)) kept.push_back(path);
  if (kept.empty()) return {};
  // Taken from the first path that exists, not the first one given, so a missing file cannot
  // decide the folder.
  auto folder = platform::parent_of(kept.front());
  if (!folder || folder->empty()) return {};
  std::string home(*folder);
  std::vector<std::string> selected;
  for (const auto& path : kept) {
    auto parent = platform::parent_of(path);
    if (parent && platform::same_path(*parent, home)) selected.push_back(path);
    // The list grows by at most one each turn, so the test for equality cannot step over the
    // limit.
    if (selected.size() == kMaxRevealed) break;
  }
  return selected;
}

// The prompt, the reveal and the folder probe are Async, as each calls out and uses the outcome
// before it answers. The others are Sync and must stay short, which is why quick_notify spawns its
// call. No entry lists windows, so a handler that depends on the caller tests the label itself, as
// quick_prepare_file_access does.
void register_quick_commands(shell::CommandTable& table) {
  using shell::Mode;
  table.add({.name = "take_quick_jobs", .mode = Mode::Sync, .windows = std::nullopt, .args = {}, .body = take_jobs});
  table.add({.name = "quick_set_busy",
             .mode = Mode::Sync,
             .windows = std::nullopt,
             .args = {arg::boolean("busy")},
             .body = set_busy});
  table.add({.name = "quick_notify",
             .mode = Mode::Sync,
             .windows = std::nullopt,
             .args = {arg::text("title"), arg::text("body"), arg::optional_text("reveal")},
             .body = notify});
  table.add({.name = "quick_prompt",
             .mode = Mode::Async,
             .windows = std::nullopt,
             .args = {arg::text("title"), arg::text("message"), arg::texts("buttons")},
             .body = prompt});
  table.add({.name = "quick_reveal",
             .mode = Mode::Async,
             .windows = std::nullopt,
             .args = {arg::texts("paths")},
             .body = reveal});
  table.add({.name = "quick_prepare_file_access",
             .mode = Mode::Async,
             .windows = std::nullopt,
             .args = {arg::texts("files")},
             .body = prepare_file_access});
  table.add({.name = "quick_reserve_output",
             .mode = Mode::Sync,
             .windows = std::nullopt,
             .args = {arg::text("source"), arg::text("extension"), arg::boolean("compress"), arg::boolean("folder")},
             .body = reserve});
  table.add({.name = "quick_release_output",
             .mode = Mode::Sync,
             .windows = std::nullopt,
             .args = {arg::text("path")},
             .body = release});
  table.add({.name = "quick_discard_output",
             .mode = Mode::Sync,
             .windows = std::nullopt,
             .args = {arg::text("path")},
             .body = discard});
  table.add({.name = "quick_update_progress",
             .mode = Mode::Sync,
             .windows = std::nullopt,
             .args = {arg::text("path"), arg::optional_number("fraction"), arg::text("message")},
             .body = update_progress});
  table.add({.name = "take_open_files", .mode = Mode::Sync, .windows = std::nullopt, .args = {}, .body = take_files});
  table.add({.name = "open_files_in_main_window",
             .mode = Mode::Sync,
             .windows = std::nullopt,
             .args = {arg::texts("files")},
             .body = open_files});
}

}  // namespace vxl::quick
