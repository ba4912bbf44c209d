// The conversion registry, children under a job, cancels of whole trees and the window hook,
// with stand-in shell scripts as the tools.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <future>

#include "conversion_jobs/processes.hpp"
#include "conversion_jobs/registry.hpp"
#include "conversion_shell_fixture.hpp"
#include "platform/result.hpp"

using namespace vxl::conversion_jobs;
using vxl::Json;
using vxl::platform::Output;
using vxl::platform::SpawnOptions;
using vxl::testing::ConversionShell;
using vxl::testing::eventually;
using vxl::testing::fresh_id;
using vxl::testing::process_alive;
using vxl::testing::read_pids;
using vxl::testing::ScratchDir;

namespace {

// "<ok>" matches no error sentence, so an unexpected success shows up in the failed comparison.
std::string error_of(const vxl::Result<vxl::Json>& answer) { return answer ? std::string("<ok>") : answer.error(); }

// A job with a running tree: a shell with a child, a grandchild and one that left the group.
struct RunningTree {
  ScratchDir dir;
  std::string label, id;
  // The wait blocks until the tree has let go of its output, so it runs on a thread of its own
  // while the test cancels.
  std::future<vxl::Result<ConversionProcessOutput>> waited;
  // The shell's own pid is first, because it writes before it starts anything. The later ones may
  // come in any order, since the subshell writes alongside the shell.
  std::vector<pid_t> pids;

  // With `leader_exits` the shell exits at once and leaves its children holding standard
  // output; none of them leaves the group then, since an orphan that did would be out of reach.
  RunningTree(std::string label_, std::string id_, bool leader_exits = false)
      : label(std::move(label_)), id(std::move(id_)) {
    auto pidfile = dir / "pids";
    std::string body = "echo $$ >> " + pidfile + "\nsleep 1000 & echo $! >> " + pidfile +
                       "\n(sleep 1000 & echo $! >> " + pidfile + "; wait) &\n";
    // A background job of a script leads no process group, so setsid need not fork and `$!` is the
    // pid of the sleep that left.
    body += leader_exits ? "exit 0" : "setsid sleep 1000 & echo $! >> " + pidfile + "\nwait";
    auto script = dir.script("tree", body);
    auto guard = spawn_conversion_process(SpawnOptions{.program = script, .out = Output::pipe()}, label, id);
    EXPECT_TRUE(guard) << guard.error().text;
    // The count follows the script: shell, child and grandchild, plus the one that left the group
    // when the shell stays.
    pids = read_pids(pidfile, leader_exits ? 3 : 4);
    // The guard moves into the waiting task. Left here, it would be released at the end of the
    // constructor and take the tree down with it.
    waited = std::async(std::launch::async,
                        [g = std::move(*guard)]() mutable { return wait_conversion_process(std::move(g)); });
  }
  // Polls, because the deeper processes are not children of the test and are reaped at a moment it
  // does not control.
  bool all_gone() const {
    return eventually([&] {
      for (pid_t pid : pids)
        if (process_alive(pid)) return false;
      return true;
    });
  }
};

}  // namespace

TEST(ConversionRegistry, BeginFinishAndCancelFollowTheirKeys) {
  ConversionShell s({"main", "quick"});
  auto id = fresh_id();
  EXPECT_EQ(error_of(s.call("main", "begin_conversion", Json::object())),
            "invalid args `conversionId` for command `begin_conversion`: command begin_conversion missing required key "
            "conversionId");
  EXPECT_TRUE(s.call("main", "begin_conversion", {{"conversionId", id}}));
  EXPECT_EQ(error_of(s.call("main", "begin_conversion", {{"conversionId", id}})), "Conversion already exists");
  // The same id from another window is another job.
  EXPECT_TRUE(s.call("quick", "begin_conversion", {{"conversionId", id}}));
  EXPECT_TRUE(s.call("main", "cancel_conversion", {{"conversionId", id}}));
  EXPECT_TRUE(s.call("main", "cancel_conversion", {{"conversionId", id}}));  // again: no error
  // A cancel leaves the key taken; it is finishing that frees it for a new conversion.
  EXPECT_EQ(error_of(s.call("main", "begin_conversion", {{"conversionId", id}})), "Conversion already exists");
  EXPECT_TRUE(ensure_conversion_active("quick", id));
  EXPECT_EQ(ensure_conversion_active("main", std::string_view(id)).error(), "Conversion cancelled");
  // Work without an id belongs to no job, so there is nothing that could have been cancelled.
  EXPECT_TRUE(ensure_conversion_active("main", std::nullopt));
  EXPECT_TRUE(s.call("main", "finish_conversion", {{"conversionId", id}}));
  EXPECT_TRUE(s.call("main", "finish_conversion", {{"conversionId", id}}));  // unknown now: no error
  // A key that is unknown after its finish answers the same sentence as a cancelled one.
  EXPECT_EQ(error_of(s.call("main", "cancel_conversion", {{"conversionId", id}})), "Conversion cancelled");
  EXPECT_TRUE(s.call("main", "begin_conversion", {{"conversionId", id}}));
  // The registry is shared by the whole process. A job left in it would make guard_update_install
  // refuse in a later test.
  EXPECT_TRUE(finish_conversion("main", id));
  EXPECT_TRUE(finish_conversion("quick", id));
}

TEST(ConversionRegistry, UpdateInstallationAndConversionsExcludeEachOther) {
  auto id = fresh_id();
  ASSERT_TRUE(begin_conversion("main", id));
  ASSERT_TRUE(cancel_conversion_jobs("main", id));
  // A cancelled job counts as processing until it is finished.
  EXPECT_EQ(guard_update_install().error(), "A conversion or preview is still processing. Try updating in a moment.");
  ASSERT_TRUE(finish_conversion("main", id));
  {
    // Held to the end of the block. Meanwhile a second installation and a new conversion are
    // refused, each with its own sentence; the release lets the next conversion begin.
    auto guard = guard_update_install();
    ASSERT_TRUE(guard) << guard.error();
    EXPECT_EQ(guard_update_install().error(), "An update is already being installed.");
    EXPECT_EQ(begin_conversion("main", id).error(), "An update is being installed. The app will reopen shortly.");
  }
  EXPECT_TRUE(begin_conversion("main", id));
  EXPECT_TRUE(finish_conversion("main", id));
}

TEST(ConversionRegistry, ALockThatAFailureUnwoundThroughStaysPoisoned) {
  Locked<int> value(1);
  try {
    // `held` is destroyed while the exception unwinds, and that marks the value as poisoned for
    // good, even though the lock itself is free again.
    auto held = value.lock();
    ASSERT_TRUE(held);
    **held = 2;
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(value.lock().error(), "poisoned lock: another task failed inside");
  // The timed variant reports the poisoning too, not its own "late" text, since it did not run out
  // of time.
  EXPECT_EQ(value.lock_for(std::chrono::milliseconds(10), "late").error(), "poisoned lock: another task failed inside");
}

TEST(ConversionRegistry, TrackedFilesAreDeletedByCancelAndRefusedAfterIt) {
  ScratchDir dir;
  auto id = fresh_id();
  ASSERT_TRUE(begin_conversion("main", id));
  auto tracked = dir.write("tracked", "x");
  ASSERT_TRUE(track_conversion_path("main", id, tracked));
  auto stray = dir.write("stray", "x");
  EXPECT_EQ(track_conversion_path("main", fresh_id(), stray).error(), "Conversion cancelled");
  EXPECT_TRUE(std::filesystem::exists(stray));  // unknown job: the file is left alone
  ASSERT_TRUE(cancel_conversion_jobs("main", id));
  EXPECT_FALSE(std::filesystem::exists(tracked));
  auto late = dir.write("late", "x");
  // A job that is known but cancelled deletes the file it is handed, unlike the unknown job above,
  // which leaves the file alone.
  EXPECT_EQ(track_conversion_path("main", id, late).error(), "Conversion cancelled");
  EXPECT_FALSE(std::filesystem::exists(late));

  // A cancelled job persists nothing: the temporary file goes, the destination stays.
  auto destination = dir.write("destination", "old");
  auto temp = dir.write(".vextrel-abc123", "new");
  PendingFile pending(vxl::platform::UniqueFd(::open(temp.c_str(), O_RDWR)), temp);
  EXPECT_EQ(persist_conversion_output("main", std::string_view(id), std::move(pending), destination).error(),
            "Conversion cancelled");
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_EQ(dir.read("destination"), "old");
  PendingFile unregistered(vxl::platform::UniqueFd(::open(dir.write(".vextrel-def456", "new").c_str(), O_RDWR)),
                           dir / ".vextrel-def456");
  // Without an id no cancel can apply, so the pending file's content replaces the destination.
  EXPECT_TRUE(persist_conversion_output("main", std::nullopt, std::move(unregistered), destination));
  EXPECT_EQ(dir.read("destination"), "new");
  ASSERT_TRUE(finish_conversion("main", id));
}

TEST(ConversionProcesses, NoChildStartsUnderAnUnknownOrCancelledJob) {
  ScratchDir dir;
  auto marker = dir / "started";
  auto script = dir.script("mark", "touch " + marker);
  EXPECT_EQ(spawn_conversion_process({.program = script}, "main", fresh_id()).error().text, "Conversion cancelled");
  auto id = fresh_id();
  ASSERT_TRUE(begin_conversion("main", id));
  ASSERT_TRUE(cancel_conversion_jobs("main", id));
  EXPECT_EQ(spawn_conversion_process({.program = script}, "main", id).error().text, "Conversion cancelled");
  // Gives a script that was started after all the time to leave its marker, so that the absence
  // means something.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(marker));
  ASSERT_TRUE(finish_conversion("main", id));
}

TEST(ConversionProcesses, CancelEndsTheWholeTreeAndTheWaitReportsIt) {
  auto id = fresh_id();
  ASSERT_TRUE(begin_conversion("main", id));
  RunningTree tree("main", id);
  // Finishing is refused while a child is listed, and the job stays registered, so the cancel
  // below still finds it.
  EXPECT_EQ(finish_conversion("main", id).error(), "Conversion processes are still stopping");
  ASSERT_TRUE(cancel_conversion_jobs("main", id));
  auto result = tree.waited.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Conversion cancelled");
  EXPECT_TRUE(tree.all_gone());
  EXPECT_TRUE(finish_conversion("main", id));
}

TEST(ConversionProcesses, AGrandchildHoldingThePipeAfterTheChildExitedCanStillBeCancelled) {
  auto id = fresh_id();
  ASSERT_TRUE(begin_conversion("main", id));
  // The shell exits at once; its background children keep standard output open.
  RunningTree tree("main", id, true);
  ASSERT_TRUE(eventually([&] { return !process_alive(tree.pids[0]); }));
  // The shell has exited, yet the wait goes on: it needs the end of standard output, which the
  // sleeping children still hold open.
  EXPECT_EQ(tree.waited.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(finish_conversion("main", id).error(), "Conversion processes are still stopping");
  ASSERT_TRUE(cancel_conversion_jobs("main", id));
  // Bounded here, because `get` alone would block for as long as a child kept the pipe.
  ASSERT_EQ(tree.waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(tree.waited.get().error(), "Conversion cancelled");
  EXPECT_TRUE(tree.all_gone());
  EXPECT_TRUE(finish_conversion("main", id));
}

TEST(ConversionProcesses, WaitAnswersStatusAndOutputAndUnlistsTheChild) {
  ScratchDir dir;
  auto id = fresh_id();
  ASSERT_TRUE(begin_conversion("main", id));
  // 300000 bytes are more than the 65536 a Linux pipe holds by default, so the child can only
  // reach its exit if the output is read while it runs. Code 4 then comes back as a status, not as
  // an error.
  auto script = dir.script("talk", "head -c 300000 /dev/zero | tr '\\0' x\nexit 4");
  auto guard = spawn_conversion_process({.program = script, .out = Output::pipe()}, "main", id);
  ASSERT_TRUE(guard);
  auto result = wait_conversion_process(std::move(*guard));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->status, 4);
  EXPECT_EQ(result->stdout_bytes, std::string(300000, 'x'));
  EXPECT_TRUE(finish_conversion("main", id));  // nothing listed any more
}

TEST(ConversionProcesses, ReleasingAGuardUnwaitedEndsItsTree) {
  ScratchDir dir;
  auto pidfile = dir / "pids";
  auto script = dir.script("tree", "sleep 1000 & echo $! >> " + pidfile + "\nwait");
  pid_t child = 0;
  std::vector<pid_t> grandchild;
  {
    // Without an id no job lists the child, so no cancel could reach it and the guard alone
    // answers for its end.
    auto guard = spawn_conversion_process({.program = script}, "main", std::nullopt);
    ASSERT_TRUE(guard);
    {
      auto slot = guard->slot()->lock();
      child = (**slot)->pid();
    }
    grandchild = read_pids(pidfile, 1);
    ASSERT_EQ(grandchild.size(), 1u);
  }
  // Checked without polling: the child must be gone as soon as the guard is released, while the
  // grandchild may take a moment longer.
  EXPECT_FALSE(process_alive(child));
  EXPECT_TRUE(eventually([&] { return !process_alive(grandchild[0]); }));
}

TEST(WindowHook, DestroyingAWindowCancelsOnlyItsOwnJobsAndThenForgetsThem) {
  std::string worker = "quick-job-6f1c2a4e-8b1d-4c1e-9a53-0d2f6b7c8e91";
  ConversionShell s({"main", "quick", worker});
  auto id = fresh_id();
  ASSERT_TRUE(begin_conversion(worker, id));
  ASSERT_TRUE(begin_conversion("quick", id));
  ASSERT_TRUE(begin_conversion("main", id));
  RunningTree worker_tree(worker, id);
  RunningTree main_tree("main", id);

  // A close request alone cancels nothing.
  s.shell.window_event(vxl::shell::WindowEvent{worker, vxl::shell::WindowEventKind::CloseRequested});
  EXPECT_TRUE(ensure_conversion_active(worker, std::string_view(id)));

  ASSERT_TRUE(s.backend->destroy(worker));
  EXPECT_EQ(worker_tree.waited.get().error(), "Conversion cancelled");
  EXPECT_TRUE(worker_tree.all_gone());
  // Gone from the registry once its process was reaped: the key is free again.
  EXPECT_TRUE(eventually([&] { return find_conversion_job(worker, id).has_value() == false; }));
  // "quick" only begins like the worker's label; "main" is another window.
  EXPECT_TRUE(ensure_conversion_active("quick", std::string_view(id)));
  EXPECT_TRUE(ensure_conversion_active("main", std::string_view(id)));
  // The same id under another label must keep its processes, not just its entry in the registry.
  for (pid_t pid : main_tree.pids) EXPECT_TRUE(process_alive(pid));

  // The sleeps of this tree last 1000 seconds, so without this cancel the `get` below would wait
  // that long.
  ASSERT_TRUE(cancel_conversion_jobs("main", id));
  EXPECT_EQ(main_tree.waited.get().error(), "Conversion cancelled");
  EXPECT_TRUE(finish_conversion("main", id));
  EXPECT_TRUE(finish_conversion("quick", id));
}

// A grandchild leaves for a session of its own once its parent is gone, taking standard
// output with it: the cancel ends the rest, and the run still answers, within the reader limit.
TEST(ConversionProcesses, ACancelledRunAnswersWhenAProcessThatLeftTheTreeHoldsItsOutput) {
  ScratchDir dir;
  auto escaped = dir / "escaped";
  // The subshell starts the escaping process in the background and ends, which orphans it, while
  // the outer shell turns into a sleep that stays within the cancel's reach.
  auto script = dir.script("escape", "(setsid sh -c 'echo $$ > " + escaped + "; exec sleep 1000' &)\nexec sleep 1000");
  auto id = fresh_id();
  ASSERT_TRUE(begin_conversion("main", id));
  auto guard = spawn_conversion_process(SpawnOptions{.program = script, .out = Output::pipe()}, "main", id);
  ASSERT_TRUE(guard) << guard.error().text;
  // `exec` keeps the pid that the inner shell wrote, so this is the pid of the escaped sleep
  // itself.
  pid_t outside = read_pids(escaped, 1).at(0);
  auto waited = std::async(std::launch::async,
                           [g = std::move(*guard)]() mutable { return wait_conversion_process(std::move(g)); });

  auto cancelled_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(cancel_conversion_jobs("main", id));
  // The wait gives up on the output after kCancelledReaderLimit; the 3 seconds on top leave room
  // for ending the tree and for a slow computer.
  ASSERT_EQ(waited.wait_for(kCancelledReaderLimit + std::chrono::seconds(3)), std::future_status::ready)
      << "the run never answered";
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, kCancelledReaderLimit + std::chrono::seconds(3));
  EXPECT_EQ(waited.get().error(), "Conversion cancelled");
  EXPECT_TRUE(finish_conversion("main", id));
  // Still alive, so it held the pipe the whole time and the answer cannot have come from the
  // output's end. The cancel did not reach it, so the test ends it itself.
  EXPECT_TRUE(process_alive(outside));
  ::kill(outside, SIGKILL);
}
