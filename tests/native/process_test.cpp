// The process layer with real children: start, look-up, exit reporting, trees, pipes and the
// line decoding of tool output.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

#include <fstream>
#include <optional>
#include <thread>

#include "child_test_support.hpp"
#include "platform/line_splitter.hpp"
#include "platform/pipe_reader.hpp"
#include "platform/process.hpp"
#include "platform/process_run.hpp"
#include "platform/program_lookup.hpp"
#include "platform/spawner.hpp"
#include "time_scale.hpp"

using namespace vxl::platform;
using vxl::testing::eventually;
using vxl::testing::process_alive;
using vxl::testing::read_pids;
using vxl::testing::ScratchDir;

namespace {

// Through the product's run path, both outputs collected.
RunResult run(SpawnOptions options) {
  options.out = Output::pipe();
  options.err = Output::pipe();
  auto ran = run_process({.command = std::move(options)});
  EXPECT_TRUE(ran) << ran.error().text;
  return ran ? std::move(*ran) : RunResult{};
}

}  // namespace

TEST(Process, RunsWithArgumentsEnvironmentFolderAndNullInput) {
  ScratchDir dir;
  auto script =
      dir.script("tool", R"SH(printf '%s|' "$@"; printf '%s|' "$VXL_PROBE" "$(pwd)"; cat; echo err >&2; exit 7)SH");
  auto r = run({.program = script, .args = {"a b", "", "c"}, .env = {{"VXL_PROBE", "set"}}, .cwd = dir.path()});
  EXPECT_EQ(r.status.code, 7);
  // cat ends at once: standard input is /dev/null.
  EXPECT_EQ(r.out, "a b||c|set|" + std::filesystem::canonical(dir.path()).string() + "|");
  EXPECT_EQ(r.err, "err\n");
}

TEST(Process, AnIsolatedChildReachesNoAddressNotEvenThisMachinesButKeepsItsIds) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::string port = std::to_string(ntohs(address.sin_port));
  SpawnOptions probe{.program = "/bin/bash",
                     .args = {"-c", "id -u; id -g; exec 3<>/dev/tcp/127.0.0.1/" + port + " && echo reached"}};

  auto open = run(probe);
  EXPECT_TRUE(open.status.success()) << open.err;
  EXPECT_NE(open.out.find("reached"), std::string::npos);

  probe.isolate_network = true;
  auto isolated = run(probe);
  EXPECT_FALSE(isolated.status.success());
  EXPECT_EQ(isolated.out, std::to_string(::getuid()) + "\n" + std::to_string(::getgid()) + "\n");
  ::close(listener);
}

TEST(Process, LooksUpBareNamesInTheChildsPathOnlyAmongExecutableFiles) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "first/vxl-probe");  // a folder of that name
  std::filesystem::create_directories(dir / "second");
  std::filesystem::create_directories(dir / "third");
  dir.write("second/vxl-probe", "#!/bin/sh\necho not executable\n");
  dir.script("third/vxl-probe", "echo third");
  std::string path = dir / "first" + "::" + dir / "second" + ":" + dir / "third";
  auto r = run({.program = "vxl-probe", .env = {{"PATH", path}}});
  EXPECT_EQ(r.out, "third\n");

  auto missing = spawn({.program = "vxl-probe-missing", .env = {{"PATH", path}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto folder = spawn({.program = dir / "first"});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Permission denied (os error 13)");
  auto bad_cwd = spawn({.program = "/bin/true", .cwd = dir / "nowhere"});
  ASSERT_FALSE(bad_cwd);
  EXPECT_EQ(bad_cwd.error(), "No such file or directory (os error 2)");
}

TEST(Process, SignalDeathIsReportedAsSignalNotSuccess) {
  auto r = run({.program = "/bin/sh", .args = {"-c", "kill -9 $$"}});
  EXPECT_FALSE(r.status.code);
  EXPECT_EQ(r.status.signal, 9);
  EXPECT_EQ(r.status.value(), 137);
}

TEST(Process, DestroyingAChildEndsItsWholeTree) {
  ScratchDir dir;
  // A shell with a sleeping child, a sleeping grandchild and one that left the group.
  auto script =
      dir.script("tree", "sleep 1000 & echo $! >> " + dir / "pids" + "\n(sleep 1000 & echo $! >> " + dir / "pids" +
                             "; wait) &" + "\nsetsid sleep 1000 & echo $! >> " + dir / "pids" + "\nwait");
  std::vector<pid_t> pids;
  pid_t leader = 0;
  {
    auto spawned = spawn({.program = script});
    ASSERT_TRUE(spawned);
    leader = spawned->child.pid();
    pids = read_pids(dir / "pids", 3);
    ASSERT_EQ(pids.size(), 3u);
    for (pid_t pid : pids) EXPECT_TRUE(process_alive(pid));
  }
  EXPECT_FALSE(process_alive(leader));
  for (pid_t pid : pids) EXPECT_TRUE(eventually([&] { return !process_alive(pid); })) << pid;
}

TEST(Process, ExitedChildStaysUnreapedSoAGrandchildHoldingThePipeCanBeEnded) {
  ScratchDir dir;
  auto script = dir.script("leaky", "sleep 1000 & echo $! > " + dir / "pid" + "\necho done\nexit 3");
  auto spawned = spawn({.program = script, .out = Output::pipe()});
  ASSERT_TRUE(spawned);
  PipeReader out(std::move(spawned->out), 4096);
  std::optional<ExitStatus> status;
  while (!status) status = *spawned->child.wait_for(std::chrono::milliseconds(20));
  EXPECT_EQ(status->code, 3);
  pid_t grandchild = read_pids(dir / "pid", 1).at(0);
  EXPECT_TRUE(process_alive(grandchild));  // it holds standard output: the reader cannot end
  ASSERT_TRUE(spawned->child.kill_tree());
  EXPECT_EQ(out.join().bytes, "done\n");
  EXPECT_TRUE(eventually([&] { return !process_alive(grandchild); }));
  spawned->child.reap();
}

TEST(ProcessRun, StaysWithinItsBudget) {
  using Ending = RunResult::Ending;
  ScratchDir dir;
  auto started = std::chrono::steady_clock::now();
  // A grandchild holding the pipe past the child's exit must not stretch the run either.
  // The shell must get to its exit inside the limit, so the limit follows the time scale.
  auto limit = vxl::testing::scaled(std::chrono::seconds(1));
  auto held = run_process({.command = {.program = "/bin/sh",
                                       .args = {"-c", "sleep 1000 & echo $! > " + dir / "pid" + "; echo out"},
                                       .out = Output::pipe()},
                           .time_limit = limit});
  ASSERT_TRUE(held) << held.error().text;
  EXPECT_EQ(held->ending, Ending::TimedOut);
  EXPECT_EQ(held->status.code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, limit + vxl::testing::scaled(std::chrono::seconds(5)));
  pid_t grandchild = read_pids(dir / "pid", 1).at(0);
  EXPECT_TRUE(eventually([&] { return !process_alive(grandchild); }));

  auto slow = run_process(
      {.command = {.program = "/bin/sleep", .args = {"1000"}}, .time_limit = std::chrono::milliseconds(100)});
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->ending, Ending::TimedOut);
  EXPECT_EQ(slow->status.value(), 137);

  UniqueFd capture(::open(dir.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  ASSERT_TRUE(capture);
  auto flood = run_process({.command = {.program = "/bin/sh",
                                        .args = {"-c", "while :; do echo flood; done"},
                                        .out = Output::file(capture.get())},
                            .time_limit = std::chrono::seconds(20),
                            .capture_limit = 1000});
  ASSERT_TRUE(flood);
  EXPECT_EQ(flood->ending, Ending::TooMuchOutput);

  // Streamed output reaches the action and is not kept as well.
  std::string streamed;
  auto ok = run_process({.command = {.program = "/bin/sh", .args = {"-c", "echo err >&2"}, .err = Output::pipe()},
                         .on_stderr = [&](std::string_view bytes) { streamed.append(bytes); }});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->ending, Ending::Exited);
  EXPECT_EQ(streamed, "err\n");
  EXPECT_EQ(ok->err, "");

  auto missing = run_process({.command = {.program = dir / "missing"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().stage, RunFailure::Stage::Start);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

TEST(PipeReader, KeepsOnlyTheTailOfAFloodFromALineStart) {
  // 1 MiB of numbered lines; the last must be whole, the first kept one too.
  auto spawned = spawn({.program = "/bin/sh", .args = {"-c", "seq 1 150000"}, .out = Output::pipe()});
  ASSERT_TRUE(spawned) << spawned.error();
  PipeReader reader(std::move(spawned->out), 4096, {}, PipeReader::Keep::Tail);
  auto kept = reader.join().bytes;
  EXPECT_GE(kept.size(), PipeReader::kTailBytes);
  EXPECT_LE(kept.size(), 2 * PipeReader::kTailBytes);
  EXPECT_TRUE(kept.ends_with("\n149999\n150000\n"));
  auto first = kept.substr(0, kept.find('\n'));
  EXPECT_EQ(kept.find(fmt::format("\n{}\n", std::stoi(first) + 1)), first.size()) << first;
}

TEST(Process, ChildrenTakeOnTheirMemoryAndProcessorLimits) {
  constexpr std::uint64_t kMiB = 1 << 20;
  // 256 MiB asked for under a limit of 64: the allocation fails and the program says so.
  auto starved =
      run({.program = "python3", .args = {"-c", "bytearray(256 << 20)"}, .limits = {.data_bytes = 64 * kMiB}});
  EXPECT_EQ(starved.status.code, 1);
  EXPECT_NE(starved.err.find("MemoryError"), std::string::npos) << starved.err;
  EXPECT_EQ(run({.program = "python3", .args = {"-c", "bytearray(16 << 20)"}, .limits = {.data_bytes = 64 * kMiB}})
                .status.code,
            0);
  // A busy loop meets SIGXCPU after one second of processor time.
  auto spinning = run_process(
      {.command = {.program = "/bin/sh", .args = {"-c", "while :; do :; done"}, .limits = {.cpu_seconds = 1}},
       .time_limit = vxl::testing::scaled(std::chrono::seconds(30))});
  ASSERT_TRUE(spinning);
  EXPECT_EQ(spinning->ending, RunResult::Ending::Exited);
  EXPECT_EQ(spinning->status.signal, SIGXCPU);
  EXPECT_EQ(run({.program = "/bin/sh", .args = {"-c", "ulimit -d"}, .limits = {.data_bytes = 64 * kMiB}}).out,
            "65536\n");
}

// Reading confined to some folders holds for the child and what it starts: files there read,
// any other file (a device, a neighbour's file) cannot even be opened. Writing stays.
TEST(Process, AChildWithReadableFoldersOpensNothingElse) {
  if (::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) <= 0)
    GTEST_SKIP() << "the kernel has no Landlock";
  ScratchDir dir;
  std::filesystem::create_directory(dir / "open");
  dir.write("open/in.txt", "inside");
  dir.write("closed.txt", "outside");
  auto script = dir.script("open/tool", R"SH(cat in.txt; echo
sh -c 'cat ../closed.txt' 2>/dev/null || echo refused
head -c 1 /dev/zero 2>/dev/null || echo refused
echo written > ../made.txt && echo wrote)SH");
  auto r = run({.program = script,
                .cwd = dir / "open",
                .readable = {"/usr", "/lib", "/lib64", "/bin", "/etc", "/dev/null", dir / "open"}});
  EXPECT_EQ(r.out, "inside\nrefused\nrefused\nwrote\n") << r.err;
  EXPECT_EQ(dir.read("made.txt"), "written\n");
}

// A tree that is ended takes its own folder with it at once; one that ended by itself and was
// collected leaves it to its caller.
TEST(Process, AnEndedTreeTakesItsOwnFolderWithIt) {
  ScratchDir dir;
  for (bool ended : {true, false}) {
    auto folder = dir / (ended ? "ended" : "finished");
    std::filesystem::create_directories(folder + "/tex2pdf.-1");
    auto spawned = spawn({.program = "/bin/sh",
                          .args = {"-c", ended ? "touch \"$TMPDIR/lu1a.tmp\"; exec sleep 1000" : "exit 0"},
                          .env = {{"TMPDIR", folder}},
                          .owned_folder = folder});
    ASSERT_TRUE(spawned) << spawned.error();
    if (ended) {
      ASSERT_TRUE(eventually([&] { return std::filesystem::exists(folder + "/lu1a.tmp"); }));
      ASSERT_TRUE(spawned->child.kill_tree());
    } else {
      ASSERT_TRUE(eventually([&] {
        auto status = spawned->child.try_wait();
        return status && status->has_value();
      }));
      spawned->child.reap();
    }
    spawned->child = vxl::platform::Child();
    EXPECT_EQ(std::filesystem::exists(folder), !ended) << folder;
  }
}

TEST(Process, FloodsOnBothPipesDrainWithoutDeadlock) {
  // 4 MiB on each stream, far beyond a pipe's buffer.
  auto r = run(
      {.program = "/bin/sh",
       .args = {"-c", "head -c 4194304 /dev/zero | tr '\\0' o & head -c 4194304 /dev/zero | tr '\\0' e >&2; wait"}});
  EXPECT_EQ(r.status.code, 0);
  EXPECT_EQ(r.out.size(), 4194304u);
  EXPECT_EQ(r.err.size(), 4194304u);
}

TEST(Process, SearchPathNeverGetsAnEmptyEntryFromAnEmptyPath) {
  EXPECT_EQ(child_search_path(std::string()), system_default_path());
  EXPECT_EQ(child_search_path(std::string("/x:/y")), "/x:/y");
}

TEST(LineSplitter, SplitsAtCrAndLfAndDecodesAssembledLines) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> lines;
  } cases[] = {
      {"crlf", {"a\r\nb\n"}, {"a", "b"}},
      {"progress", {"frame=1\r", "frame=2\r"}, {"frame=1", "frame=2"}},
      {"blanks", {"   x\t \n", "\n\n \t\n"}, {"x"}},
      {"last line", {"done"}, {"done"}},
      {"long line",
       {std::string(1500, 'a'), std::string(600, 'b') + "\n"},
       {std::string(1500, 'a') + std::string(600, 'b')}},
      {"split character", {"caf\xC3", "\xA9\n"}, {"caf\xC3\xA9"}},
      {"invalid byte", {"a\xFF\n"}, {"a\xEF\xBF\xBD"}},
      // A line without end keeps its start; the next line is whole again.
      {"endless line",
       {std::string(LineSplitter::kMaxLineBytes - 1, 'a') + "\xC3\xA9", std::string(100000, 'b') + "\nnext"},
       {std::string(LineSplitter::kMaxLineBytes - 1, 'a') + "\u2026", "next"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    LineSplitter splitter([&](std::string line) { lines.push_back(std::move(line)); });
    for (const auto& r : c.reads) splitter.feed(r);
    splitter.finish();
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

// The kernel signals a child's death signal when the thread that forked it ends: children are
// forked on the spawner thread, so one started from a short-lived thread lives on.
TEST(Process, AChildOutlivesTheThreadThatStartedIt) {
  std::optional<Spawned> spawned;
  std::thread([&] {
    auto made = spawn({.program = "/bin/sleep", .args = {"1000"}});
    ASSERT_TRUE(made) << made.error();
    spawned.emplace(std::move(*made));
  }).join();
  ASSERT_TRUE(spawned);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(process_alive(spawned->child.pid()));
  auto status = spawned->child.terminate();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
}

// A stand-in program (a fork of this test) starts a shell that forks grandchildren, one of
// which leaves for a session of its own after its parent is gone, and, when present, a real
// FFmpeg encoding an endless source. Then the program is killed with SIGKILL: no exit path
// runs. The children die with it, their groups go with the guardian; only the descendant that
// left its group before is out of reach.
TEST(Process, ATreeEndsWhenTheProgramIsKilled) {
  ScratchDir dir;
  auto pids = dir / "pids";
  auto escaped = dir / "escaped";
  auto script = dir.script("tree", "echo $$ >> " + pids + "\nsleep 1000 & echo $! >> " + pids +
                                       "\n(sleep 1000 & echo $! >> " + pids + "; wait) &" +
                                       "\n(setsid sh -c 'echo $$ > " + escaped + "; exec sleep 1000' &)\nwait");
  bool with_ffmpeg = find_program("ffmpeg", child_search_path(std::nullopt)).has_value();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::close(ready[0]);
    std::vector<Spawned> running;
    auto shell = spawn({.program = script});
    if (!shell) ::_exit(2);
    running.push_back(std::move(*shell));
    if (with_ffmpeg) {
      auto ffmpeg = spawn({.program = "ffmpeg",
                           .args = {"-nostdin", "-re", "-f", "lavfi", "-i", "sine=frequency=440", "-f", "null", "-"},
                           .out = Output::null(),
                           .err = Output::null()});
      if (!ffmpeg) ::_exit(3);
      std::ofstream(dir / "ffmpeg") << ffmpeg->child.pid() << "\n";
      running.push_back(std::move(*ffmpeg));
    }
    std::ofstream(dir / "guardian") << tree_guardian_pid() << "\n";
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  // Killed and reaped however the test ends, so a failed check leaves no program behind.
  struct KilledAtEnd {
    pid_t pid;
    ~KilledAtEnd() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } stand_in{program};
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  auto tree = read_pids(pids, 3);
  ASSERT_EQ(tree.size(), 3u);
  pid_t outside = read_pids(escaped, 1).at(0);
  if (with_ffmpeg) tree.push_back(read_pids(dir / "ffmpeg", 1).at(0));
  pid_t guardian = read_pids(dir / "guardian", 1).at(0);
  ASSERT_GT(guardian, 0);
  for (pid_t pid : tree) ASSERT_TRUE(process_alive(pid)) << pid;

  ::kill(program, SIGKILL);
  for (pid_t pid : tree) EXPECT_TRUE(eventually([&] { return !process_alive(pid); })) << "survived: " << pid;
  EXPECT_TRUE(eventually([&] { return !process_alive(guardian); })) << "the guardian stayed";
  // Out of reach, as for any job runner; ended here so the test leaves nothing behind.
  EXPECT_TRUE(process_alive(outside));
  ::kill(outside, SIGKILL);
}
