// The converter's own temporary files, the keeping copy and the output commit, including a
// commit killed at random moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "conversion_files/file_copy.hpp"
#include "conversion_files/output_commit.hpp"
#include "conversion_files/path_rules.hpp"
#include "conversion_files/temp_files.hpp"
#include "conversion_files_fixture.hpp"
#include "conversion_jobs/registry.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_files {
namespace {

namespace fs = std::filesystem;
using testing::TempFolderTest;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

using TempFiles = TempFolderTest;

TEST_F(TempFiles, WriteCreatesAPrivateOwnedFileAndNothingElse) {
  auto path = write_temp_file(bytes_of("hello"), std::nullopt);
  ASSERT_TRUE(path) << path.error();
  auto name = fs::path(*path).filename().string();
  EXPECT_EQ(fs::path(*path).parent_path(), fs::path(temp));
  EXPECT_TRUE(std::regex_match(
      name, std::regex("stage-temp-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.tmp")))
      << name;
  EXPECT_EQ(scratch.read("tmp/" + name), "hello");
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto empty = write_temp_file({}, std::string("pandoc-media-anchor"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->ends_with(".pandoc-media-anchor"));
  EXPECT_EQ(fs::file_size(*empty), 0u);
  // Written under a staging name and renamed: no staging file stays behind.
  EXPECT_EQ(names_in(temp).size(), 2u);
}

TEST_F(TempFiles, WriteRefusesExtensionsThatLeaveTheFileNameAndCreatesTheFolder) {
  for (const std::string& ext : std::vector<std::string>{"a/b", "..\\x", "x:stream", std::string("a\0b", 3)}) {
    auto path = write_temp_file(bytes_of("x"), ext);
    EXPECT_FALSE(path) << ext;
  }
  EXPECT_TRUE(names_in(temp).empty());

  auto nested = temp + "/missing/deeper";
  ::setenv("TMPDIR", nested.c_str(), 1);
  auto path = write_temp_file(bytes_of("x"), std::string("png"));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(*path).parent_path(), fs::path(nested));
}

TEST_F(TempFiles, ReadAsBase64) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& [content, encoded] : cases) EXPECT_EQ(read_file_as_base64(scratch.write("f", content)), encoded);
  EXPECT_EQ(read_file_as_base64(scratch / "missing"),
            std::unexpected("Could not read file " + scratch / "missing" + ": No such file or directory (os error 2)"));
  EXPECT_EQ(read_file_as_base64(scratch.path()),
            std::unexpected("Could not read file " + scratch.path() + ": Is a directory (os error 21)"));
}

TEST_F(TempFiles, FifoIsRefusedWithoutBlocking) {
  auto fifo = scratch / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_file_as_base64(fifo), std::unexpected("Could not read file " + fifo + ": This is not a regular file"));
  EXPECT_EQ(copy_file_blocking(fifo, scratch / "copy"),
            std::unexpected(std::string("Failed to copy file: This is not a regular file")));
}

TEST_F(TempFiles, RemoveOwnedDeletesOnlyStageTempFilesDirectlyInTheFolder) {
  fs::create_directories(temp + "/sub");
  fs::create_directories(temp + "/stage-temp-folder");
  scratch.write("outside-target", "keep");
  scratch.write("tmp/stage-temp-", "");
  scratch.write("tmp/Stage-temp-a", "");
  scratch.write("tmp/other", "");
  scratch.write("tmp/sub/stage-temp-a", "");
  scratch.write("tmp/inside-target", "keep");
  fs::create_symlink(scratch / "outside-target", temp + "/stage-temp-out-link");
  fs::create_symlink(temp + "/inside-target", temp + "/stage-temp-in-link");
  struct Case {
    std::string path;
    Result<bool> want;
  };
  const std::vector<Case> cases = {
      {temp + "/stage-temp-", true},
      {temp + "/stage-temp-", false},
      {temp + "/stage-temp-never", false},
      {temp + "/Stage-temp-a",
       std::unexpected("Refusing to remove a file not owned by the converter: " + temp + "/Stage-temp-a")},
      {temp + "/other", std::unexpected("Refusing to remove a file not owned by the converter: " + temp + "/other")},
      {temp + "/sub/stage-temp-a",
       std::unexpected("Refusing to remove conversion-test output outside the top level of the temporary directory: " +
                       temp + "/sub/stage-temp-a")},
      {scratch / "stage-temp-x",
       std::unexpected("Refusing to remove conversion-test output outside the top level of the temporary directory: " +
                       scratch / "stage-temp-x")},
      {temp + "/missing/stage-temp-x", std::unexpected("Could not resolve temporary output parent " + temp +
                                                       "/missing: No such file or directory (os error 2)")},
      {temp + "/stage-temp-out-link",
       std::unexpected("Refusing to remove conversion-test output outside the temporary directory: " + temp +
                       "/stage-temp-out-link")},
      {temp + "/stage-temp-folder",
       std::unexpected("Conversion-test output is not a file: " + temp + "/stage-temp-folder")},
      {temp + "/stage-temp-in-link", true},
      // The folder spelled another way is still the folder.
      {scratch.path() + "//tmp/./stage-temp-", false},
      {"/", std::unexpected(std::string("Temporary output has no valid filename: /"))},
      {temp + "/stage-temp-\xff",
       std::unexpected("Temporary output has no valid filename: " + temp + "/stage-temp-\xff")},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_owned_temp_file(c.path), c.want) << c.path;
  EXPECT_EQ(scratch.read("outside-target"), "keep");
  EXPECT_EQ(scratch.read("tmp/inside-target"), "keep");
  EXPECT_TRUE(fs::exists(temp + "/sub/stage-temp-a"));
  EXPECT_TRUE(fs::exists(temp + "/Stage-temp-a"));
  EXPECT_TRUE(fs::is_directory(temp + "/stage-temp-folder"));
}

TEST_F(TempFiles, RemoveOwnedAsUnprivilegedUserReportsTheRefusal) {
  if (::geteuid() != 0) GTEST_SKIP() << "drops to uid 65534, which needs root";
  scratch.write("tmp/stage-temp-locked", "x");
  ::chmod(scratch.path().c_str(), 0755);
  ::chmod(temp.c_str(), 0555);
  auto got = vxl::testing::as_nobody([&] {
    auto r = remove_owned_temp_file(temp + "/stage-temp-locked");
    return r ? std::string("removed") : r.error();
  });
  ::chmod(temp.c_str(), 0700);
  EXPECT_EQ(got, "Could not remove temporary output " + temp + "/stage-temp-locked: Permission denied (os error 13)");
  EXPECT_TRUE(fs::exists(temp + "/stage-temp-locked"));
}

TEST_F(TempFiles, CopyKeepsModeTimesAndAttributesAndReplacesTheDestination) {
  auto source = scratch.write("source.sd2", "audio with its fork");
  auto destination = scratch.write("dest.sd2", "an older, longer file that gets replaced");
  ::chmod(source.c_str(), 0640);
  const struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  bool xattrs = ::setxattr(source.c_str(), "user.resource_fork", "FORK", 4, 0) == 0;

  ASSERT_EQ(copy_file_blocking(source, destination), (Result<void>{}));
  EXPECT_EQ(scratch.read("dest.sd2"), "audio with its fork");
  struct stat st {};
  ASSERT_EQ(::stat(destination.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500);
  if (xattrs) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(destination.c_str(), "user.resource_fork", value, sizeof value), 4);
    EXPECT_STREQ(value, "FORK");
  }
  EXPECT_TRUE(names_in(scratch.path(), ".vextrel-").empty());
}

TEST_F(TempFiles, FailedCopyLeavesTheDestinationAsItWas) {
  auto destination = scratch.write("dest", "the only good output");
  EXPECT_EQ(copy_file_blocking(scratch / "missing", destination),
            std::unexpected(std::string("Failed to copy file: No such file or directory (os error 2)")));
  EXPECT_EQ(copy_file_blocking(scratch.path(), destination),
            std::unexpected(std::string("Failed to copy file: Is a directory (os error 21)")));
  // A folder in the destination's place: the rename fails and the staged copy goes.
  fs::create_directory(scratch / "folder");
  EXPECT_FALSE(copy_file_blocking(scratch.write("src", "x"), scratch / "folder"));
  EXPECT_EQ(scratch.read("dest"), "the only good output");
  EXPECT_TRUE(names_in(scratch.path(), ".vextrel-").empty());
}

// Reads as Base64 hold their bytes until their answers have reached the page: 40 reads of a
// 50 MB file at once took the program past 3 GiB. Over the budget a read is refused with its
// sentence, and a file larger than the budget is never read.
TEST_F(TempFiles, Base64ReadsAtOnceStayWithinTheirBudget) {
  testing::FilesShell app;
  auto sized = [&](const std::string& name, std::uint64_t bytes) {
    auto path = scratch / name;
    std::ofstream(path).close();
    fs::resize_file(path, bytes);
    return path;
  };
  auto half = sized("half", kBase64ReadBudget / 2 + 1);
  auto over = sized("over", kBase64ReadBudget + 1);
  auto read = [&](const std::string& path) {
    auto answer = app.call("main", "read_file_as_base64", {{"filePath", path}});
    return answer ? std::string("read") : answer.error();
  };
  EXPECT_EQ(read(over), "Could not read file " + over + ": it is 128.0 MiB, more than the 128 MiB one read may carry");
  EXPECT_EQ(read(half), "read");
  EXPECT_EQ(read(half),
            "Could not read file " + half + ": 64.0 MiB are being read already, and at most 128 MiB are read at once");
  // The first answer reaches the page, then its bytes are given back.
  app.shell.main_queue().drain();
  app.shell.main_queue().drain();
  EXPECT_EQ(read(half), "read");
}

// The files a window's page made and did not remove go when the window goes; another
// window's files stay, and what the page removed itself is not asked about again.
TEST_F(TempFiles, AWindowsLeftoverFilesGoWithTheWindow) {
  testing::FilesShell app;
  auto make = [&](const char* label) {
    auto path = app.call(label, "write_temp_file", {{"fileBytes", Json::array({1, 2})}, {"extension", "mp3"}});
    EXPECT_TRUE(path) << path.error();
    return path ? path->get<std::string>() : std::string();
  };
  auto kept_result = make("main");
  auto partial = make("main");
  auto removed = make("main");
  auto other_window = make("quick");
  ASSERT_EQ(app.call("main", "remove_owned_temp_file", {{"filePath", removed}}), Json(true));

  EXPECT_EQ(remove_window_temp_files("main"), 2u);
  for (const auto& path : {kept_result, partial, removed}) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(other_window));
  EXPECT_EQ(remove_window_temp_files("main"), 0u);
  EXPECT_EQ(remove_window_temp_files("quick"), 1u);
}

using OutputCommit = TempFolderTest;

TEST_F(OutputCommit, ReplacesTheDestinationAndKeepsTheSource) {
  auto source = scratch.write("tmp/stage-temp-out.png", std::string(kCommitChunk, 'n'));
  auto destination = scratch.write("picked.png", "old");
  ASSERT_EQ(commit_conversion_file("main", std::nullopt, source, destination), (Result<std::string>(destination)));
  EXPECT_EQ(scratch.read("picked.png"), std::string(kCommitChunk, 'n'));
  EXPECT_TRUE(fs::exists(source));

  auto empty = scratch.write("tmp/empty", "");
  ASSERT_TRUE(commit_conversion_file("main", std::nullopt, empty, destination));
  EXPECT_EQ(fs::file_size(destination), 0u);
  EXPECT_TRUE(names_in(scratch.path(), ".vextrel-").empty());
}

TEST_F(OutputCommit, FailuresLeaveTheDestinationAndNoStagingFile) {
  auto source = scratch.write("tmp/out", "new");
  auto destination = scratch.write("picked", "old");
  EXPECT_EQ(commit_conversion_file("main", "never-begun", source, destination),
            std::unexpected(std::string("Conversion cancelled")));
  ASSERT_TRUE(conversion_jobs::begin_conversion("main", "cancelled-one"));
  ASSERT_TRUE(conversion_jobs::cancel_conversion_jobs("main", "cancelled-one"));
  EXPECT_EQ(commit_conversion_file("main", "cancelled-one", source, destination),
            std::unexpected(std::string("Conversion cancelled")));
  (void)conversion_jobs::finish_conversion("main", "cancelled-one");
  EXPECT_EQ(commit_conversion_file("main", std::nullopt, scratch / "tmp/missing", destination),
            std::unexpected(std::string("No such file or directory (os error 2)")));
  EXPECT_EQ(scratch.read("picked"), "old");

  fs::create_directory(scratch / "folder");
  auto into_folder = commit_conversion_file("main", std::nullopt, source, scratch / "folder");
  ASSERT_FALSE(into_folder);
  EXPECT_TRUE(into_folder.error().starts_with("failed to persist temporary file: ")) << into_folder.error();
  EXPECT_TRUE(fs::is_directory(scratch / "folder"));
  EXPECT_TRUE(names_in(scratch.path(), ".vextrel-").empty());

  // The sentence names the folder the user chose, not the hidden staging name inside it.
  EXPECT_EQ(commit_conversion_file("main", std::nullopt, source, scratch / "nowhere/file"),
            std::unexpected("No such file or directory (os error 2) at path \"" + scratch / "nowhere" + "\""));
  EXPECT_EQ(commit_conversion_file("main", std::nullopt, source, "/"),
            std::unexpected(std::string("Missing destination directory")));
}

// What is not a regular file is refused at once, a FIFO without a writer included, and
// nothing is written.
TEST_F(OutputCommit, RefusesASourceThatIsNotARegularFile) {
  auto fifo = temp + "/stage-temp-pipe.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(temp + "/stage-temp-folder.mp3");
  auto destination = scratch.write("picked.mp3", "old");
  for (const auto& source : {fifo, temp + "/stage-temp-folder.mp3"}) {
    EXPECT_EQ(commit_conversion_file("main", std::nullopt, source, destination),
              std::unexpected("The converted file " + source + " is not a regular file"));
  }
  EXPECT_EQ(scratch.read("picked.mp3"), "old");
  EXPECT_TRUE(names_in(scratch.path(), ".vextrel-").empty());
}

// A chosen file is replaced only when it is a regular file that may be written: a FIFO, a
// device, a socket, a link or a read-only file stays what it was, the sentence names it, and
// no staging file is left.
TEST_F(OutputCommit, ReplacesOnlyAWritableRegularFile) {
  auto source = scratch.write("tmp/out", "new");
  auto fifo = scratch / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  auto link = scratch / "link.png";
  fs::create_symlink(scratch.write("theirs.png", "theirs"), link);
  auto read_only = scratch.write("read-only.png", "old");
  ::chmod(read_only.c_str(), 0444);
  auto socket_path = scratch / "socket";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::vector<std::pair<std::string, std::string>> cases = {
      {fifo, "is not a regular file"},
      {link, "is not a regular file"},
      {socket_path, "is not a regular file"},
      {read_only, "is read-only"},
  };
  // The node a save dialog's answer of /dev/null would name, made here.
  if (::geteuid() == 0 && ::mknod((scratch / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0)
    cases.emplace_back(scratch / "null", "is not a regular file");
  for (const auto& [destination, problem] : cases) {
    struct stat before {};
    ASSERT_EQ(::lstat(destination.c_str(), &before), 0);
    EXPECT_EQ(commit_conversion_file("main", std::nullopt, source, destination),
              std::unexpected("The destination " + destination + " " + problem + "; it was not replaced"));
    struct stat after {};
    ASSERT_EQ(::lstat(destination.c_str(), &after), 0) << destination;
    EXPECT_EQ(after.st_ino, before.st_ino) << destination;
  }
  EXPECT_EQ(copy_file_blocking(source, fifo), std::unexpected("Failed to copy file: The destination " + fifo +
                                                              " is not a regular file; it was not replaced"));
  ::close(listener);
  EXPECT_EQ(scratch.read("read-only.png"), "old");
  EXPECT_EQ(scratch.read("theirs.png"), "theirs");
  EXPECT_TRUE(names_in(scratch.path(), ".vextrel-").empty());

  // Read-only for this user alone: another user's file in a folder anybody may write.
  if (::geteuid() != 0) return;
  ::chmod(scratch.path().c_str(), 0711);
  fs::create_directory(scratch / "shared");
  ::chmod((scratch / "shared").c_str(), 0777);
  auto theirs = scratch.write("shared/theirs.png", "root's");
  auto result = scratch.write("shared/result", "new");
  ::chmod(result.c_str(), 0644);
  EXPECT_EQ(testing::as_nobody([&] {
              auto committed = commit_conversion_file("main", std::nullopt, result, theirs);
              return committed ? std::string("replaced") : committed.error();
            }),
            "The destination " + theirs + " is read-only; it was not replaced");
  EXPECT_EQ(scratch.read("shared/theirs.png"), "root's");
}

TEST(OutputNames, NumberedNamesFollowThePagesRule) {
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"Voice.mp3", 0, "Voice.mp3"}, {"Voice.mp3", 1, "Voice (1).mp3"}, {"a.tar.gz", 2, "a.tar (2).gz"},
      {"README", 3, "README (3)"},   {".profile", 1, ".profile (1)"},   {"Voice (1).mp3", 1, "Voice (1) (1).mp3"},
  };
  for (const auto& [name, n, want] : cases) EXPECT_EQ(numbered_name(name, n), want) << name << " " << n;
}

// The save dialog granted only the chosen path, the conversion's own source: the commit finds
// the first free name beside it, reserves it in the same step as the write, answers it and
// lets the page use it; the chosen file stays as it was.
TEST_F(OutputCommit, FreeNameBesideTheChosenFileLeavesItUntouched) {
  testing::FilesShell app;
  auto result = scratch.write("tmp/stage-temp-r.mp3", "converted");
  auto chosen = scratch.write("Voice.mp3", "the source");
  scratch.write("Voice (1).mp3", "an earlier result");
  app.allowed = {chosen};
  auto args = Json{{"source", result}, {"destination", chosen}, {"freeName", true}};
  EXPECT_EQ(app.call("main", "commit_conversion_output", args), Json(scratch / "Voice (2).mp3"));
  EXPECT_EQ(scratch.read("Voice.mp3"), "the source");
  EXPECT_EQ(scratch.read("Voice (1).mp3"), "an earlier result");
  EXPECT_EQ(scratch.read("Voice (2).mp3"), "converted");
  EXPECT_EQ(app.added, std::vector<std::string>{scratch / "Voice (2).mp3"});
  // A free name is still only found beside a path the window may write.
  args["destination"] = scratch / "elsewhere.mp3";
  EXPECT_EQ(app.call("main", "commit_conversion_output", args), std::unexpected(std::string(kOutsideScope)));

  // Several results saved from one chosen path at once each get a name of their own.
  std::vector<std::thread> savers;
  std::vector<Result<std::string>> got(8);
  for (std::size_t i = 0; i < got.size(); ++i)
    savers.emplace_back(
        [&, i] { got[i] = commit_conversion_file("main", std::nullopt, result, chosen, Destination::FreeName); });
  for (auto& saver : savers) saver.join();
  std::set<std::string> names;
  for (const auto& path : got) {
    ASSERT_TRUE(path) << path.error();
    names.insert(*path);
  }
  EXPECT_EQ(names.size(), got.size());
  EXPECT_EQ(names.count(scratch / "Voice (3).mp3"), 1u);
  EXPECT_EQ(names.count(scratch / "Voice (10).mp3"), 1u);
  EXPECT_EQ(scratch.read("Voice.mp3"), "the source");
}

TEST_F(OutputCommit, TemporaryFolderRule) {
  fs::create_directory(scratch / "tmp-sibling");
  fs::create_symlink(scratch / "tmp-sibling", temp + "/link-out");
  scratch.write("tmp/file", "");
  const std::vector<std::pair<std::string, bool>> cases = {
      {temp, true},
      {temp + "/file", true},
      {temp + "/not-yet", true},
      {temp + "/../tmp/file", true},
      {scratch / "tmp-sibling/x", false},
      {temp + "/link-out/x", false},
      {temp + "/missing/deeper", false},
      {"/", false},
  };
  for (const auto& [path, inside] : cases) EXPECT_EQ(is_inside_temp_dir(path), inside) << path;
}

TEST_F(OutputCommit, CommandChecksBothPathsAgainstTheTemporaryFolderAndTheScope) {
  testing::FilesShell app;
  auto source = scratch.write("tmp/stage-temp-r.txt", "result");
  auto outside_source = scratch.write("elsewhere.txt", "not a result");
  auto picked = scratch / "picked.txt";
  auto outside = std::unexpected(std::string(kOutsideScope));
  EXPECT_EQ(app.call("main", "commit_conversion_output", {{"source", source}, {"destination", picked}}), outside);
  app.allowed = {picked, outside_source};
  EXPECT_EQ(app.call("main", "commit_conversion_output", {{"source", outside_source}, {"destination", picked}}),
            outside);
  EXPECT_EQ(app.call("main", "commit_conversion_output",
                     {{"source", source}, {"destination", picked}, {"conversionId", nullptr}}),
            Json(nullptr));
  EXPECT_EQ(scratch.read("picked.txt"), "result");
  // Inside the temporary folder the scope is not asked.
  app.allowed.clear();
  EXPECT_EQ(app.call("quick", "commit_conversion_output", {{"source", source}, {"destination", temp + "/copy.txt"}}),
            Json(nullptr));
}

// A commit killed at any moment leaves the old destination or the new one, never a mix; a
// commit that ran to its end, or failed, leaves no staging file.
TEST_F(OutputCommit, KilledAtRandomMomentsNeverLeavesPartOfAFile) {
  const std::string old_content(3 * kCommitChunk + 17, 'A');
  const std::string new_content(4 * kCommitChunk + 5, 'B');
  auto source = scratch.write("tmp/stage-temp-new", new_content);
  auto destination = scratch / "dest";
  auto reset_destination = [&] {
    scratch.write("dest.reset", old_content);
    fs::rename(scratch / "dest.reset", destination);
  };
  reset_destination();

  auto run_once = [&]() -> pid_t {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(commit_conversion_file("main", std::nullopt, source, destination) ? 0 : 1);
    return pid;
  };
  // How long one commit takes here, to spread the kills over it: the middle of three runs, since
  // the first also pays for cold caches and would stretch the kills far past the commit.
  std::vector<std::int64_t> spans;
  int status = 0;
  for (int run = 0; run < 3; ++run) {
    reset_destination();
    auto started = std::chrono::steady_clock::now();
    ::waitpid(run_once(), &status, 0);
    spans.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ranges::sort(spans);
  const std::int64_t window = spans[1] + spans[1] / 4 + 1;

  // Each trial kills at a random moment of its own slice of the window, so the kills cover the
  // whole commit evenly, from before the staging file exists to after the rename.
  constexpr int kTrials = 60;
  std::mt19937 random(12345);
  int killed = 0, completed = 0, mid_copy = 0;
  reset_destination();
  for (int trial = 0; trial < kTrials; ++trial) {
    pid_t pid = run_once();
    const std::int64_t moment = (window * trial + static_cast<std::int64_t>(random() % window)) / kTrials;
    std::this_thread::sleep_for(std::chrono::microseconds(moment));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    auto content = scratch.read("dest");
    ASSERT_TRUE(content == old_content || content == new_content)
        << "trial " << trial << ": " << content.size() << " bytes";
    // The next trial starts from the old file again.
    if (content == new_content) reset_destination();
    auto staged = names_in(scratch.path(), ".vextrel-");
    if (WIFEXITED(status)) {
      ++completed;
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(content, new_content);
      EXPECT_TRUE(staged.empty()) << "trial " << trial;
    } else {
      ++killed;
      // Nothing can clean up after SIGKILL; the staging name keeps it away from the destination.
      if (!staged.empty()) ++mid_copy;
      for (const auto& name : staged) fs::remove(scratch / name);
    }
  }
  EXPECT_GT(killed, 0);
  RecordProperty("killed", killed);
  RecordProperty("completed", completed);
  RecordProperty("killed_while_staging", mid_copy);
  std::printf("kills: %d (%d while a staging file existed), completed: %d\n", killed, mid_copy, completed);
}

}  // namespace
}  // namespace vxl::conversion_files
