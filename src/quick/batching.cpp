/*
 * Gathers launches into one pending batch and hands it on when it is due, when a launch with
 * another action displaces it, or again when a worker's page ended. A worker's job waits in
 * `jobs`, moves to `taken` when the page fetches it, and leaves both when the worker finishes; its
 * label stays in `active` throughout. That record is what a second run is built from.
 */
#include "quick/batching.hpp"

#include <algorithm>

#include "conversion_files/random_names.hpp"
#include "quick/background.hpp"
#include "quick/handover.hpp"
#include "quick/worker_label.hpp"
#include "shell/log.hpp"

namespace vxl::quick {

namespace {

// Keeps the order of arrival and skips a path already listed, compared as exact text, so a file
// launched twice within a batch is added once.
void merge_files(std::vector<std::string>& into, const std::vector<std::string>& files) {
  for (const auto& file : files)
    if (std::find(into.begin(), into.end(), file) == into.end()) into.push_back(file);
}

}  // namespace

// The second test bounds a steady stream: with additions every 400 ms the batch is never quiet for
// 500 ms, yet it is due 2500 ms after it began.
bool batch_due(const PendingQuickBatch& batch, Instant now) {
  return since(now, batch.updated_at) >= kBatchQuiet || since(now, batch.started_at) >= kBatchLongest;
}

void batch_quick_job(shell::App& app, QuickLaunchJob job) {
  note_quick_activity(app);
  auto& state = quick_state(app);
  Instant now = state.clock->now();
  std::optional<QuickLaunchJob> displaced;
  bool was_pending = false;
  {
    auto pending = hold(state.pending_batch);
    was_pending = pending->has_value();
    if (was_pending && same_action((*pending)->job.action, job.action)) {
      // Only updated_at moves on a merge; started_at must stay, or the upper limit would never be
      // reached.
      merge_files((*pending)->job.files, job.files);
      (*pending)->updated_at = now;
      return;
    }
    if (was_pending) displaced = std::move((*pending)->job);
    *pending = PendingQuickBatch{std::move(job), now, now};
  }
  // Started only after the hold on the pending batch has ended, with the new batch already in its
  // place.
  if (displaced) start_quick_job(app, std::move(*displaced));
  // A watch already runs for the batch that was pending; it goes on with the new one.
  if (!was_pending) state.clock->repeat(kBatchCheckInterval, [&app] { return flush_quick_batch_step(app); });
}

bool flush_quick_batch_step(shell::App& app) {
  auto& state = quick_state(app);
  std::optional<QuickLaunchJob> due;
  {
    auto pending = hold(state.pending_batch);
    // The watch ends only when nothing is pending, and batch_quick_job starts one only in that
    // state, so a batch has one watch and not two.
    if (!pending->has_value()) return false;
    if (!batch_due(**pending, state.clock->now())) return true;
    due = std::move((*pending)->job);
    pending->reset();
  }
  start_quick_job(app, std::move(*due));
  return false;
}

shell::WindowConfig worker_window(const std::string& label) {
  shell::WindowConfig definition;
  definition.label = label;
  definition.url = "index.html";
  definition.title = "Vextrel";
  definition.visible = false;
  definition.focus = false;
  definition.skip_taskbar = true;
  return definition;
}

namespace {

// Claims a worker label for the job, builds its window when there is none and tells it a job
// waits. The label, unless the window could not be built.
std::optional<std::string> dispatch_to_worker(shell::App& app, QuickLaunchJob job) {
  auto& state = quick_state(app);
  if (state.desktop.allow)
    for (const auto& file : job.files) state.desktop.allow(file, false);
  std::string id = conversion_files::random_uuid();
  std::string label;
  {
    // Choosing the label and claiming it happen under one hold, so two jobs cannot both get
    // `quick`. The job is stored before the window is built, so a page that asks at once finds it.
    auto workers = hold(state.workers);
    label = workers->active.contains(std::string(kQuickLabel)) ? std::string(kJobLabelPrefix) + id
                                                               : std::string(kQuickLabel);
    workers->active.insert(label);
    workers->jobs.insert_or_assign(label, QuickJob{id, std::move(job.action), std::move(job.files)});
  }
  shell::logger("app_lib::quick")->info("Starting right-click worker {}", label);
  auto& windows = app.windows();
  std::optional<std::string> started = label;
  if (!windows.exists(label)) {
    if (auto built = windows.build(worker_window(label)); !built) {
      {
        auto workers = hold(state.workers);
        // Withdraws the claim: a label left in `active` without a window would count as quick work
        // and keep the process running.
        workers->jobs.erase(label);
        workers->active.erase(label);
      }
      shell::logger("app_lib::quick")->error("Couldn't start the quick convert worker: {}", built.error());
      started.reset();
    }
  }
  // Carries no job, only the word that one waits; the page fetches it with take_quick_jobs. A
  // `quick` window left from an earlier job learns of the new one this way.
  app.emit_to(label, kJobsEvent, nullptr);
  return started;
}

}  // namespace

void start_quick_job(shell::App& app, QuickLaunchJob job) {
  if (job.action.kind == ActionKind::Open) {
    open_files_in_main_window(app, job.files);
    return;
  }
  (void)dispatch_to_worker(app, std::move(job));  // a failed build is logged
}

void rerun_after_page_end(shell::App& app, const std::string& label) {
  auto& state = quick_state(app);
  std::optional<QuickJob> left;
  bool second_run = false;
  {
    auto workers = hold(state.workers);
    second_run = workers->second_runs.contains(label);
    if (auto waiting = workers->jobs.find(label); waiting != workers->jobs.end()) {
      left = waiting->second;
    } else if (auto taken = workers->taken.find(label); taken != workers->taken.end()) {
      left = taken->second;
    }
  }
  // Empty when the worker had finished or had saved every file, so nothing is converted twice.
  if (!left || left->files.empty()) return;
  auto log = shell::logger("app_lib::quick");
  if (second_run) {
    log->error("The page of right-click worker {} ended again; {} file(s) of its job are not converted", label,
               left->files.size());
    return;
  }
  log->warn("The page of right-click worker {} ended mid-job; its {} file(s) go to a new worker", label,
            left->files.size());
  // The ended label is still in `active` here, so a lost `quick` is replaced by a `quick-job-`
  // window. The new label is marked, which makes a further page end stop above.
  if (auto again = dispatch_to_worker(app, QuickLaunchJob{std::move(left->action), std::move(left->files)}))
    hold(state.workers)->second_runs.insert(*again);
}

void note_saved_result(shell::App& app, const std::string& label, const std::string& source) {
  auto workers = hold(quick_state(app).workers);
  // Of three files with one saved, a second run gets the other two.
  if (auto taken = workers->taken.find(label); taken != workers->taken.end()) std::erase(taken->second.files, source);
}

std::vector<QuickJob> take_quick_jobs(shell::App& app, const std::string& label) {
  note_quick_activity(app);
  std::vector<QuickJob> out;
  auto workers = hold(quick_state(app).workers);
  if (auto found = workers->jobs.find(label); found != workers->jobs.end()) {
    out.push_back(found->second);
    // Kept after the handover because the page may still end before its files are saved.
    workers->taken.insert_or_assign(label, std::move(found->second));
    workers->jobs.erase(found);
  }
  return out;
}

void quick_set_busy(shell::App& app, const std::string& label, bool busy) {
  note_quick_activity(app);
  if (!is_worker_label(label)) return;
  auto& state = quick_state(app);
  if (busy) {
    hold(state.workers)->active.insert(label);
    return;
  }
  {
    auto workers = hold(state.workers);
    // All four records go under one hold, so the label is free for a new job with nothing left of
    // the old one.
    workers->jobs.erase(label);
    workers->taken.erase(label);
    workers->second_runs.erase(label);
    workers->active.erase(label);
  }
  shell::logger("app_lib::quick")->info("Finished right-click worker {}", label);
  // The `quick` window is kept, and dispatch_to_worker uses it again without a build.
  if (label == kQuickLabel) return;
  // The answer to this very call is queued behind the current task: the window goes after it,
  // so its page still receives the answer.
  app.post([&app, label] {
    app.post([&app, label] {
      (void)app.windows().destroy(label); /* gone already is fine */
    });
  });
}

}  // namespace vxl::quick
