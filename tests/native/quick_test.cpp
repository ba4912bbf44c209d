// Quick convert on the headless shell with a hand-driven clock: batching into worker windows,
// background mode and the idle exit, output names, progress lines and the reveal selection.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <future>
#include <thread>

#include "quick/batching.hpp"
#include "quick/commands.hpp"
#include "quick/handover.hpp"
#include "quick/launch_handle.hpp"
#include "quick/progress.hpp"
#include "quick/reservation.hpp"
#include "quick/reservation_record.hpp"
#include "quick/signal_cleanup.hpp"
#include "quick_fixture.hpp"
#include "shell/dispatch.hpp"
#include "shell/log.hpp"
#include "platform/result.hpp"

using namespace vxl::quick;
using namespace std::chrono_literals;
using vxl::Json;
using vxl::testing::Folder;
using vxl::testing::QuickShell;

namespace {

QuickLaunchJob convert(std::string format, std::vector<std::string> files) {
  return {QuickAction::convert(std::move(format)), std::move(files)};
}

std::vector<std::string> taken_files(QuickShell& q, const std::string& label) {
  auto jobs = take_quick_jobs(q.shell, label);
  return jobs.empty() ? std::vector<std::string>{} : jobs.front().files;
}

TEST(QuickBatching, LaunchesCloseTogetherBecomeOneJobDueAfterTheQuietTime) {
  QuickShell q;
  batch_quick_job(q.shell, convert("png", {"/a", "/b"}));
  q.clock->advance(200ms);
  batch_quick_job(q.shell, convert("png", {"/b", "/c", "/c"}));
  q.clock->advance(200ms);
  batch_quick_job(q.shell, convert("png", {"/d"}));
  q.clock->advance(400ms);
  EXPECT_FALSE(q.shell.windows().exists("quick")) << "due only 500 ms after the last launch";
  q.clock->advance(200ms);
  ASSERT_TRUE(q.shell.windows().exists("quick"));
  EXPECT_FALSE(q.backend->record("quick")->definition.visible);
  EXPECT_TRUE(q.backend->record("quick")->definition.skip_taskbar);
  EXPECT_EQ(q.delivered("quick", "quick://jobs"), 1u);
  EXPECT_EQ(taken_files(q, "quick"), (std::vector<std::string>{"/a", "/b", "/c", "/d"}));
  EXPECT_TRUE(take_quick_jobs(q.shell, "quick").empty()) << "a job is handed out once";
  EXPECT_EQ(q.clock->timers(), 0u) << "the batch watch ends with its dispatch";
  EXPECT_EQ(q.allowed.size(), 4u);
}

TEST(QuickBatching, ASteadyStreamIsCutAtTheLongestWait) {
  QuickShell q;
  for (int i = 0; i < 8; ++i) {
    batch_quick_job(q.shell, convert("png", {"/f" + std::to_string(i)}));
    q.clock->advance(400ms);
    if (q.shell.windows().exists("quick")) {
      EXPECT_EQ(i, 6) << "dispatched between 2.5 and 2.6 s after the first launch";
      break;
    }
  }
  EXPECT_EQ(taken_files(q, "quick").size(), 7u);
}

TEST(QuickBatching, AnotherActionDispatchesThePendingBatchAtOnce) {
  QuickShell q;
  batch_quick_job(q.shell, convert("png", {"/a"}));
  batch_quick_job(q.shell, {QuickAction::compress("balanced"), {"/b"}});
  EXPECT_EQ(taken_files(q, "quick"), std::vector<std::string>{"/a"});
  batch_quick_job(q.shell, {QuickAction::compress("smallest"), {"/c"}});
  q.clock->advance(600ms);
  // `quick` is still busy with the png job: the next two batches get job windows of their own.
  auto labels = q.shell.windows().labels();
  EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [](auto& l) { return l.starts_with("quick-job-"); }), 2);
}

TEST(QuickBatching, WorkerLabelsAreFreedWhenAWorkerFinishesOrItsWindowGoes) {
  QuickShell q;
  batch_quick_job(q.shell, convert("png", {"/a"}));
  q.clock->advance(600ms);
  batch_quick_job(q.shell, convert("jpg", {"/b"}));
  q.clock->advance(600ms);
  std::string job_label;
  for (const auto& l : q.shell.windows().labels())
    if (l.starts_with("quick-job-")) job_label = l;
  ASSERT_EQ(job_label.size(), std::string("quick-job-").size() + 36);
  EXPECT_EQ(taken_files(q, job_label), std::vector<std::string>{"/b"});

  // Only workers change anything; a finished job window goes after its answer.
  quick_set_busy(q.shell, "main", false);
  quick_set_busy(q.shell, "quick-job-123", false);
  EXPECT_TRUE(has_quick_work(q.shell));
  quick_set_busy(q.shell, job_label, false);
  EXPECT_TRUE(q.shell.windows().exists(job_label));
  q.drain();
  q.drain();
  EXPECT_FALSE(q.shell.windows().exists(job_label));

  // `quick` stays open when it finishes and is reused, not rebuilt, by the next dispatch.
  quick_set_busy(q.shell, "quick", false);
  EXPECT_TRUE(q.shell.windows().exists("quick"));
  EXPECT_FALSE(has_quick_work(q.shell));
  batch_quick_job(q.shell, convert("gif", {"/c"}));
  q.clock->advance(600ms);
  EXPECT_EQ(taken_files(q, "quick"), std::vector<std::string>{"/c"});
  EXPECT_EQ(q.delivered("quick", "quick://jobs"), 2u);

  // A worker whose page died mid-job is closed and gives its label up (its job goes on in a new
  // worker, below); so does one that goes away without reporting.
  quick_set_busy(q.shell, "quick", true);
  ASSERT_TRUE(has_quick_work(q.shell));
  q.shell.window_event(vxl::shell::WindowEvent{"main", vxl::shell::WindowEventKind::PageEnded});
  EXPECT_TRUE(q.shell.windows().exists("quick"));
  q.shell.window_event(vxl::shell::WindowEvent{"quick", vxl::shell::WindowEventKind::PageEnded});
  q.drain();
  EXPECT_FALSE(q.shell.windows().exists("quick"));
  EXPECT_FALSE(hold(quick_state(q.shell).workers)->active.contains("quick"));
}

// The web process of a worker can end mid-job (a crash, the memory limit). Dropped with its
// window, the job was lost without a word, and the worker being the last window the process
// ended at once: the launch's files stayed unconverted and nobody heard of it.
TEST(QuickBatching, AJobWhoseWorkerPageEndedGoesOnceToANewWorkerWithoutItsSavedFiles) {
  Folder dir;
  auto a = dir.file("a.wav");
  auto b = dir.file("b.wav");
  auto c = dir.file("c.wav");
  QuickShell q;
  ASSERT_TRUE(handle_quick_launch(q.shell, {"vx", "--vxl-convert", "mp3", "--", a, b, c}, true));
  q.clock->advance(600ms);
  ASSERT_EQ(taken_files(q, "quick").size(), 3u);
  quick_set_busy(q.shell, "quick", true);
  auto reserve = [&](const std::string& label, const std::string& source) {
    auto answer = quick_reserve_output(q.shell, label, {.source = source, .extension = "mp3"});
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    return answer ? (*answer)["path"].get<std::string>() : std::string();
  };
  // a's result was saved into its name; b's conversion was under way.
  auto a_out = reserve("quick", a);
  { std::ofstream(a_out) << "mp3"; }
  quick_release_output(q.shell, a_out);
  auto b_out = reserve("quick", b);

  q.backend->end_page("quick");
  q.drain();
  EXPECT_FALSE(q.shell.windows().exists("quick"));
  auto labels = q.backend->labels();
  ASSERT_EQ(labels.size(), 1u) << "the job went to a new worker, which keeps the process";
  auto again = labels.front();
  EXPECT_TRUE(again.starts_with("quick-job-"));
  EXPECT_EQ(q.delivered(again, "quick://jobs"), 1u);
  EXPECT_FALSE(std::filesystem::exists(b_out)) << "the ended run's empty name went";
  EXPECT_EQ(taken_files(q, again), (std::vector<std::string>{b, c}));
  EXPECT_EQ(reserve(again, b), b_out) << "the new run takes the name the ended one held";

  // Once only: a page that ends again on the same files gives them up.
  q.backend->end_page(again);
  q.drain();
  EXPECT_TRUE(q.backend->labels().empty());
  EXPECT_FALSE(has_quick_work(q.shell));

  // The program ending closes its windows, and their pages end on the way: nothing runs again.
  QuickShell ending;
  ASSERT_TRUE(handle_quick_launch(ending.shell, {"vx", "--vxl-convert", "mp3", "--", a}, true));
  ending.clock->advance(600ms);
  ASSERT_EQ(taken_files(ending, "quick").size(), 1u);
  ending.backend->end_page("quick");
  ending.shell.exit(0);
  EXPECT_TRUE(ending.backend->labels().empty()) << "no worker built on the way out";
}

TEST(QuickBatching, AnOpenBatchGoesToTheMainWindow) {
  QuickShell q;
  set_background_mode(q.shell, true);
  batch_quick_job(q.shell, {QuickAction::open(), {"/a"}});
  q.clock->advance(600ms);
  EXPECT_TRUE(q.shell.windows().exists("main"));
  EXPECT_FALSE(q.shell.windows().exists("quick"));
  EXPECT_FALSE(is_background_mode(q.shell));
  EXPECT_EQ(q.delivered("main", std::string(kOpenFilesEvent)), 1u);
  open_files_in_main_window(q.shell, {"/b", "/a"});
  EXPECT_EQ(take_open_files(q.shell), (std::vector<std::string>{"/a", "/b", "/a"}));
  EXPECT_TRUE(take_open_files(q.shell).empty());
}

TEST(QuickLaunchHandling, BackgroundModeStartsOnlyWithoutTheMainWindow) {
  Folder dir;
  auto a = dir.file("a.wav");
  {
    QuickShell q;
    ASSERT_TRUE(handle_quick_launch(q.shell, {"vx", "--vxl-convert", "mp3", "--", a}, false));
    EXPECT_TRUE(is_background_mode(q.shell));
    EXPECT_FALSE(q.shell.windows().exists("main"));
    // A first start that names nothing usable while work exists opens no window.
    ASSERT_TRUE(handle_quick_launch(q.shell, {"vx", "--vxl-bad"}, true));
    EXPECT_FALSE(q.shell.windows().exists("main"));
    ASSERT_TRUE(handle_quick_launch(q.shell, {"vx"}, false));
    EXPECT_TRUE(q.shell.windows().exists("main"));
    EXPECT_FALSE(is_background_mode(q.shell));
  }
  {
    QuickShell q;
    q.open("main");
    ASSERT_TRUE(handle_quick_launch(q.shell, {"vx", "--vxl-convert", "mp3", "--", a}, false));
    EXPECT_FALSE(is_background_mode(q.shell));
    q.clock->advance(600ms);
    EXPECT_EQ(taken_files(q, "quick"), std::vector<std::string>{a});
  }
}

TEST(QuickLaunchHandling, FilesThatAreThereButNoFilesGoToTheWorkerWhoseCheckSaysWhy) {
  Folder dir;
  auto folder = dir.path("pictures.png");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  auto noise = dir.path("noise.wav");
  ASSERT_EQ(::symlink("/dev/urandom", noise.c_str()), 0);
  auto loop = dir.path("loop.mp3");
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  for (const auto& file : {folder, noise, loop, dir.path("missing.wav")}) {
    QuickShell q;
    ASSERT_TRUE(handle_quick_launch(q.shell, {"vx", "--vxl-convert", "jpg", "--", file, file}, false));
    EXPECT_FALSE(q.shell.windows().exists("main")) << file;
    q.clock->advance(600ms);
    EXPECT_EQ(taken_files(q, "quick"), std::vector<std::string>{file});
  }
  {
    // Beside a file that converts, the refused one is left out as before; an "Open" and a
    // relative path with no folder to read it in find nothing to say it to, and open the main
    // window.
    auto a = dir.file("a.wav");
    QuickShell q;
    ASSERT_TRUE(handle_quick_launch(q.shell, {"vx", "--vxl-convert", "mp3", "--", folder, a}, false));
    q.clock->advance(600ms);
    EXPECT_EQ(taken_files(q, "quick"), std::vector<std::string>{a});
  }
  for (const auto& args : std::vector<std::vector<std::string>>{{"vx", "--vxl-open", "--", folder},
                                                                {"vx", "--vxl-convert", "mp3", "--", "pictures.png"}}) {
    QuickShell q;
    ASSERT_TRUE(handle_quick_launch(q.shell, args, false));
    EXPECT_TRUE(q.shell.windows().exists("main")) << args.back();
  }
}

// The process as the idle watch sees it: exit is visible as every window being destroyed.
TEST(QuickIdleExit, ABackgroundProcessEndsAMinuteAfterItsLastActivity) {
  Folder dir;
  auto a = dir.file("a.wav");
  QuickShell q;
  ASSERT_TRUE(handle_quick_launch(q.shell, {"vx", "--vxl-convert", "mp3", "--", a}, true));
  q.clock->advance(600ms);
  ASSERT_TRUE(q.shell.windows().exists("quick"));
  (void)take_quick_jobs(q.shell, "quick");
  q.clock->advance(10min);
  EXPECT_TRUE(q.shell.windows().exists("quick")) << "a worker that never finished keeps the process";
  quick_set_busy(q.shell, "quick", false);
  q.clock->advance(50s);
  batch_quick_job(q.shell, convert("mp3", {a}));  // postpones the end to a minute after it
  q.clock->advance(600ms);
  (void)take_quick_jobs(q.shell, "quick");
  quick_set_busy(q.shell, "quick", false);
  q.clock->advance(59s);
  EXPECT_TRUE(q.shell.windows().exists("quick"));
  q.clock->advance(6s);
  EXPECT_TRUE(q.backend->labels().empty()) << "exited between 60 and 65 s after the last activity";
}

TEST(QuickIdleExit, NeverWhileMainIsOpenButOnceMainClosesWithAWorkerLeft) {
  Folder dir;
  auto a = dir.file("a.wav");
  QuickShell q;
  q.open("main");
  ASSERT_TRUE(handle_quick_launch(q.shell, {"vx", "--vxl-convert", "mp3", "--", a}, false));
  q.clock->advance(600ms);
  (void)take_quick_jobs(q.shell, "quick");
  quick_set_busy(q.shell, "quick", false);
  q.clock->advance(10min);
  ASSERT_TRUE(q.shell.windows().exists("quick"));
  // The hidden worker would keep the event loop alive for ever once `main` is gone.
  (void)q.shell.windows().destroy("main");
  EXPECT_TRUE(is_background_mode(q.shell));
  q.clock->advance(66s);
  EXPECT_TRUE(q.backend->labels().empty());
}

TEST(QuickReservation, NamesAreFreeNeverTheSourceAndDistinctUnderRepeatedRequests) {
  Folder dir;
  auto photo = dir.file("photo.png");
  QuickShell q;
  auto reserve = [&](std::string source, std::string ext, bool compress, bool folder) -> std::string {
    auto r = quick_reserve_output(q.shell, "quick", {std::move(source), std::move(ext), compress, folder});
    if (!r) return "!" + r.error();
    return std::filesystem::path((*r)["path"].get<std::string>()).filename().string();
  };
  EXPECT_EQ(reserve(photo, " .JPG ", false, false), "photo.jpg");
  EXPECT_EQ(reserve(photo, "jpg", false, false), "photo 2.jpg");
  EXPECT_EQ(reserve(photo, "png", false, false), "photo 2.png") << "the source itself is skipped";
  EXPECT_EQ(reserve(photo, "..webp", true, false), "photo (compressed).webp");
  EXPECT_EQ(reserve(photo, "WEBP", true, false), "photo (compressed) 2.webp");
  EXPECT_EQ(reserve(photo, "png", false, true), "photo");
  EXPECT_EQ(reserve(photo, "png", false, true), "photo 2");
  for (const char* bad : {"tar.gz", ".", "", "jpé"})
    EXPECT_EQ(reserve(photo, bad, false, false), "!Unsupported output format");
  EXPECT_EQ(reserve("/", "png", false, false), "!The original file has no folder");
  EXPECT_TRUE(reserve(dir.path("gone.png"), "png", false, false).starts_with("!Couldn't access"));

  EXPECT_EQ(output_base("/in/a.tar.gz", false), "a.tar");
  EXPECT_EQ(output_base("/in/photo.", false), "photo");
  EXPECT_EQ(output_base("/in/.bashrc", true), ".bashrc (compressed)");
  EXPECT_EQ(output_base("/in/..", false), "converted");
  EXPECT_EQ(output_base("/in/\xff.png", false), "\uFFFD");
  EXPECT_EQ(path_key("/out/./a.png"), path_key("/out//a.png"));

  // Every placeholder exists, empty, and is in the scope.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.root / "photo 2.jpg"));
  EXPECT_EQ(q.allowed.back(), std::make_pair(dir.path("photo 2"), true));
}

TEST(QuickReservation, DiscardRemovesOnlyEmptyReservedPlaceholders) {
  Folder dir;
  auto src = dir.file("clip.wav");
  QuickShell q;
  auto path = [&](bool folder) {
    return (*quick_reserve_output(q.shell, "quick", {src, "mp3", false, folder}))["path"].get<std::string>();
  };
  auto empty_file = path(false);
  auto filled_file = path(false);
  std::ofstream(filled_file) << "result";
  auto empty_folder = path(true);
  auto filled_folder = path(true);
  std::ofstream(filled_folder + "/x") << "x";
  auto released = path(false);
  quick_release_output(q.shell, released);
  auto unreserved = dir.file("other.mp3", "");
  // Another empty file renamed onto the name (an empty result, another program's file) is not
  // the placeholder that was made.
  auto replaced = path(false);
  std::filesystem::rename(dir.file("elsewhere.mp3", ""), replaced);
  for (const auto& p : {empty_file, filled_file, empty_folder, filled_folder, released, unreserved, replaced})
    quick_discard_output(q.shell, p);
  EXPECT_FALSE(std::filesystem::exists(empty_file));
  EXPECT_FALSE(std::filesystem::exists(empty_folder));
  EXPECT_TRUE(std::filesystem::exists(filled_file));
  EXPECT_TRUE(std::filesystem::exists(filled_folder));
  EXPECT_TRUE(std::filesystem::exists(released));
  EXPECT_TRUE(std::filesystem::exists(unreserved));
  EXPECT_TRUE(std::filesystem::exists(replaced));
}

// A run that ends without saving (its window gone, the program ending on a signal it handles)
// leaves none of its empty names behind, and its record goes once nothing is reserved.
TEST(QuickReservation, AWindowsNamesGoWithItAndTheRestWhenTheProgramEnds) {
  Folder dir;
  Folder data;
  auto src = dir.file("clip.mp4");
  QuickShell q(data.root.string());
  const std::string worker = "quick-job-0b7e2c51-3f6a-4d8e-a1c9-5e4f3a2b1c0d";
  q.open(worker);
  q.open("quick");
  auto reserve = [&](const std::string& label, bool folder = false) {
    return (*quick_reserve_output(q.shell, label, {src, "webm", false, folder}))["path"].get<std::string>();
  };
  auto of_worker = reserve(worker);
  auto saved_by_worker = reserve(worker);
  std::ofstream(saved_by_worker) << "result";
  auto of_quick = reserve("quick");
  auto folder_of_quick = reserve("quick", true);
  ReservationRecord record(data.root.string());
  EXPECT_TRUE(std::filesystem::exists(record.path()));

  ASSERT_TRUE(q.shell.windows().destroy(worker));
  q.drain();
  EXPECT_FALSE(std::filesystem::exists(of_worker));
  EXPECT_EQ(std::filesystem::file_size(saved_by_worker), 6u);
  EXPECT_TRUE(std::filesystem::exists(of_quick));

  q.shell.exit(0);
  q.drain();
  EXPECT_FALSE(std::filesystem::exists(of_quick));
  EXPECT_FALSE(std::filesystem::exists(folder_of_quick));
  EXPECT_TRUE(std::filesystem::exists(saved_by_worker));
  EXPECT_FALSE(std::filesystem::exists(record.path()));
}

namespace {

// Records `paths` as reserved by a child process, which then ends at once without cleaning up
// (as under kill -9) or, with `stay`, waits to be killed. Answers the child's id.
pid_t record_in_child(const std::string& folder, const std::vector<std::string>& paths, bool stay) {
  std::vector<Placeholder> placeholders;
  for (const auto& path : paths) placeholders.push_back(*placeholder_at(path));
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ReservationRecord(folder).save(placeholders);
    (void)!::write(ready[1], "x", 1);
    if (stay) ::pause();
    ::_exit(0);
  }
  char byte;
  (void)!::read(ready[0], &byte, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  if (!stay) ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace

// What a killed run reserved and never filled goes at the next start: only the very placeholder
// it made, only while it is empty, and nothing of a run that is still going.
TEST(QuickReservation, AStartAfterAKillRemovesWhatThatRunLeftEmpty) {
  Folder dir;
  Folder data;
  auto empty = dir.file("a.webm", "");
  auto filled = dir.file("b.webm", "");
  auto replaced = dir.file("c.webm", "");
  auto folder = dir.path("d");
  auto used_folder = dir.path("e");
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(used_folder);
  auto live_ones = dir.file("f.webm", "");
  pid_t killed = record_in_child(data.root.string(), {empty, filled, replaced, folder, used_folder}, false);
  pid_t live = record_in_child(data.root.string(), {live_ones}, true);
  ASSERT_GT(killed, 0);
  ASSERT_GT(live, 0);
  // Since the kill: a result landed in one name, another file took a second, a file went into
  // the folder; and a record that is no record at all.
  std::ofstream(filled) << "result";
  std::filesystem::rename(dir.file("other.webm", ""), replaced);
  std::ofstream(used_folder + "/page.png") << "x";
  auto records = data.root / "quick-reservations";
  std::ofstream(records / "12.json") << "{\"boot\": ";

  EXPECT_EQ(remove_abandoned_reservations(data.root.string()), 2u);
  EXPECT_FALSE(std::filesystem::exists(empty));
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(std::filesystem::file_size(filled), 6u);
  EXPECT_TRUE(std::filesystem::exists(replaced));
  EXPECT_TRUE(std::filesystem::exists(used_folder + "/page.png"));
  EXPECT_TRUE(std::filesystem::exists(live_ones)) << "its run is still going";
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(records)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{std::to_string(live) + ".json"});

  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  EXPECT_EQ(remove_abandoned_reservations(data.root.string()), 1u);
  EXPECT_FALSE(std::filesystem::exists(live_ones));
  EXPECT_TRUE(std::filesystem::is_empty(records));
}

TEST(QuickProgress, ClockDurationAndPositions) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  const Case clocks[] = {{"01:02:03.5", 3723.5},      {" 00:00:04.00 ", 4.0},     {"02:03", std::nullopt},
                         {"1:2:3:4", std::nullopt},   {"00:00:x", std::nullopt},  {"N/A", std::nullopt},
                         {"00: 01:00", std::nullopt}, {"00:00:inf", std::nullopt}};
  for (const auto& c : clocks) EXPECT_EQ(parse_ffmpeg_clock(c.text), c.seconds) << c.text;

  vxl::conversion_jobs::QuickProgressTarget target{"/in/a.mov", std::nullopt};
  EXPECT_EQ(track_quick_ffmpeg_progress(target, "size= 1kB time=00:00:10.00 bitrate=1"), std::nullopt);
  (void)track_quick_ffmpeg_progress(target, "  Duration: N/A, bitrate: N/A");
  (void)track_quick_ffmpeg_progress(target, "  Duration: 00:00:00.00, start: 0");
  EXPECT_EQ(target.duration_seconds, std::nullopt);
  (void)track_quick_ffmpeg_progress(target, "  Duration: 00:01:02.50, start: 0.000000, bitrate: 1200 kb/s");
  EXPECT_EQ(target.duration_seconds, 62.5);
  EXPECT_EQ(track_quick_ffmpeg_progress(target, "frame=1 size= 1kB time=00:00:10.00 bitrate=1"), 10.0);
  EXPECT_EQ(track_quick_ffmpeg_progress(target, "size= 1kB time=N/A"), std::nullopt);
}

TEST(QuickProgress, OnlyRunsOfAReservedSourceAreFollowed) {
  Folder dir;
  auto mov = dir.file("a.mov");
  QuickShell q;
  EXPECT_FALSE(find_quick_progress_target(q.shell, {"-y", "-i", mov, dir.path("a.mp4")}));
  ASSERT_TRUE(quick_reserve_output(q.shell, "quick", {mov, "mp4", false, false}));
  auto target = find_quick_progress_target(q.shell, {"-y", "-i", dir.root.string() + "/./a.mov", "out.mp4"});
  ASSERT_TRUE(target);
  EXPECT_FALSE(find_quick_progress_target(q.shell, {"-y", "-i"}));
}

TEST(QuickReveal, OneFolderAtMostTwoHundredExistingAbsolutePaths) {
  Folder dir;
  std::filesystem::create_directory(dir.root / "sub");
  std::vector<std::string> paths = {"relative.png", dir.path("missing.png")};
  for (int i = 0; i < 250; ++i) paths.push_back(dir.file("f" + std::to_string(i)));
  auto other = dir.file("sub/x");
  paths.insert(paths.begin() + 3, other);
  paths.push_back(dir.path("sub"));
  auto selected = reveal_selection(paths);
  ASSERT_EQ(selected.size(), kMaxRevealed);
  EXPECT_EQ(selected.front(), dir.path("f0"));
  EXPECT_EQ(std::count(selected.begin(), selected.end(), other), 0);
  EXPECT_TRUE(reveal_selection({"/", dir.path("f0")}).empty()) << "the root has no folder to show";
  EXPECT_TRUE(reveal_selection({"rel", dir.path("nope")}).empty());
}

// A prompt is refused before anything is logged or shown unless it has one to three buttons;
// otherwise it is logged, shown with its texts unchanged, and answers the pressed button's
// index, or null when the dialog was closed or answered no button of the list.
TEST(QuickPrompt, RefusesBadButtonCountsAndAnswersThePressedButton) {
  QuickShell q;
  vxl::shell::CommandTable table;
  register_quick_commands(table);
  auto lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto log = vxl::shell::logger("app_lib::quick");
  log->sinks().push_back(lines);
  log->set_level(spdlog::level::info);
  lines->set_pattern("%l %v");
  auto prompt = [&](std::vector<std::string> buttons, std::string title = "Some files failed") {
    auto answer = std::make_shared<std::promise<vxl::Result<vxl::Json>>>();
    auto future = answer->get_future();
    Json args{{"title", title}, {"message", "Open them in Vextrel?"}, {"buttons", buttons}};
    EXPECT_TRUE(vxl::shell::dispatch(q.shell, table,
                                     {"quick_prompt", "quick-job-1", std::move(args),
                                      [answer](vxl::Result<vxl::Json> a) { answer->set_value(std::move(a)); }}));
    auto got = future.get();
    return got ? got->dump() : "error: " + got.error();
  };

  EXPECT_EQ(prompt({}), "error: A prompt needs one to three buttons");
  EXPECT_EQ(prompt({"a", "b", "c", "d"}), "error: A prompt needs one to three buttons");
  EXPECT_TRUE(q.prompted.empty());
  EXPECT_TRUE(lines->last_formatted().empty());

  struct Case {
    std::vector<std::string> buttons;
    vxl::Result<std::optional<std::size_t>> pressed;
    std::string answer;
  } cases[] = {
      {{"Open"}, std::size_t{0}, "0"},
      {{"Open", "Later"}, std::size_t{1}, "1"},
      {{"Yes", "No", "Cancel"}, std::size_t{2}, "2"},
      {{"Open", "Later"}, std::nullopt, "null"},    // closed without a button
      {{"Open", "Later"}, std::size_t{2}, "null"},  // no button of the list
      {{"Open"},
       std::unexpected(std::string("Dialogs cannot be shown without a display")),
       "error: Dialogs cannot be shown without a display"},
  };
  for (const auto& c : cases) {
    q.prompt_answer = c.pressed;
    EXPECT_EQ(prompt(c.buttons), c.answer) << c.buttons.size();
    EXPECT_EQ(q.prompted.back(), (vxl::testing::Prompt{"Some files failed", "Open them in Vextrel?", c.buttons}));
  }
  q.prompt_answer = std::size_t{0};
  EXPECT_EQ(prompt({"_OK"}, ""), "0");
  EXPECT_EQ(q.prompted.back(), (vxl::testing::Prompt{"", "Open them in Vextrel?", {"_OK"}}));
  auto logged = lines->last_formatted();
  ASSERT_EQ(logged.size(), std::size(cases) + 1);
  EXPECT_EQ(logged.front(), "info Background conversion needs input: Some files failed: Open them in Vextrel?\n");
  log->sinks().pop_back();
}

}  // namespace

// A signal that does not take the exit path still removes the empty names of the run it ends,
// and then ends it as it would have: a crash stays a crash.
// The web engine installs its fault handler after ours and calls ours as its predecessor, never
// putting the default back: a crash then came back to the handlers for ever and the program spun
// instead of ending.
struct sigaction g_engine_previous {};
void engine_fault_handler(int sig) {
  if (g_engine_previous.sa_handler != SIG_DFL && g_engine_previous.sa_handler != SIG_IGN)
    g_engine_previous.sa_handler(sig);
}

TEST(QuickReservation, ACrashEndsTheProgramAlsoUnderAHandlerInstalledLater) {
  Folder dir;
  auto empty = dir.file("a.webm", "");
  auto placeholder = *placeholder_at(empty);
  pid_t child = ::fork();
  if (child == 0) {
    const struct rlimit no_core { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &no_core);
    install_signal_cleanup();
    keep_for_signals({placeholder});
    struct sigaction engine {};
    engine.sa_handler = engine_fault_handler;
    sigemptyset(&engine.sa_mask);
    ::sigaction(SIGILL, &engine, &g_engine_previous);
    __builtin_trap();  // an illegal instruction, met again after each handler returns
  }
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 200 && ended == 0; ++i) {
    ended = ::waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(50ms);
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the crashed program spun in its signal handlers";
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGILL) << status;
  EXPECT_FALSE(std::filesystem::exists(empty));
}

TEST(QuickReservation, ASignalThatEndsTheProgramRemovesItsEmptyNamesFirst) {
  // SIGILL and SIGABRT stand for the crashes (the sanitizer build keeps SIGSEGV for itself).
  for (int sig : {SIGQUIT, SIGUSR1, SIGILL, SIGABRT}) {
    Folder dir;
    auto empty = dir.file("a.webm", "");
    auto filled = dir.file("b.webm", "");
    auto folder = dir.path("c");
    std::filesystem::create_directory(folder);
    std::vector<Placeholder> placeholders;
    for (const auto& path : {empty, filled, folder}) placeholders.push_back(*placeholder_at(path));
    pid_t child = ::fork();
    if (child == 0) {
      const struct rlimit no_core { 0, 0 };
      ::setrlimit(RLIMIT_CORE, &no_core);
      install_signal_cleanup();
      keep_for_signals(placeholders);
      std::ofstream(filled) << "result";
      ::raise(sig);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
    EXPECT_FALSE(std::filesystem::exists(empty)) << sig;
    EXPECT_FALSE(std::filesystem::exists(folder)) << sig;
    EXPECT_EQ(std::filesystem::file_size(filled), 6u) << sig;
  }
}
