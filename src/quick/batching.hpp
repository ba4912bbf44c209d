#pragma once
// Launches that arrive close together with the same action become one batch; each batch goes
// to a hidden worker window (`quick`, or `quick-job-<id>` while `quick` is busy), or, for the
// action Open, to the main window.
#include <vector>

#include "quick/quick_state.hpp"
#include "shell/app.hpp"

namespace vxl::quick {

inline constexpr std::string_view kJobsEvent = "quick://jobs";
inline constexpr Duration kBatchCheckInterval = std::chrono::milliseconds(100);
inline constexpr Duration kBatchQuiet = std::chrono::milliseconds(500);
inline constexpr Duration kBatchLongest = std::chrono::milliseconds(2500);

// Due when 500 ms passed without an addition, or 2.5 s since the batch began.
bool batch_due(const PendingQuickBatch& batch, Instant now);

// Merges the job into the pending batch or begins a new one (a displaced batch is dispatched
// at once). Main thread.
void batch_quick_job(shell::App& app, QuickLaunchJob job);
// One check of the batch window: dispatches the batch when due. False when the watch ends
// (nothing pending, or dispatched).
bool flush_quick_batch_step(shell::App& app);
// Dispatches one batch: Open to the main window, anything else to a worker window. Main thread.
void start_quick_job(shell::App& app, QuickLaunchJob job);

// The page of worker `label` ended: what its job still holds (not taken yet, or taken less the
// files whose result was saved) goes to a new worker, once; a page that ends again on that run
// gives it up. Call before the window goes: the new window keeps the process. Main thread.
void rerun_after_page_end(shell::App& app, const std::string& label);
// The worker `label` saved the result of `source`: a run again after its page ended leaves it out.
void note_saved_result(shell::App& app, const std::string& label, const std::string& source);

// The job waiting for the label (at most one), handed out once.
std::vector<QuickJob> take_quick_jobs(shell::App& app, const std::string& label);
// A worker marks itself busy or finished; a finished `quick-job-<id>` window is destroyed once
// its answer is on its way. Other callers change nothing.
void quick_set_busy(shell::App& app, const std::string& label, bool busy);

// The hidden worker window's definition for a label.
shell::WindowConfig worker_window(const std::string& label);

}  // namespace vxl::quick
