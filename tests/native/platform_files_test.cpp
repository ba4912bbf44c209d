// Path text and the write-beside-then-rename file of the platform layer.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <csignal>
#include <set>

#include "child_test_support.hpp"
#include "platform/path_names.hpp"
#include "platform/percent_decoding.hpp"
#include "platform/shared_library.hpp"
#include "platform/staged_file.hpp"
#include "platform/temp_dir.hpp"

using namespace vxl::platform;
using vxl::testing::ScratchDir;

namespace {

using Maybe = std::optional<std::string_view>;

TEST(PathNames, NamesParentsAndExtensionsAsTheTextHasThem) {
  struct Case {
    std::string_view path;
    Maybe name, parent, extension;
  } cases[] = {
      {"/a//b/c.tar.gz", "c.tar.gz", "/a//b", "gz"},
      {"/a/b/", "b", "/a", std::nullopt},
      {"/a/b/.", "b", "/a", std::nullopt},
      {"a.txt", "a.txt", "", "txt"},
      {"/x", "x", "/", std::nullopt},
      {"/", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"/a/..", std::nullopt, "/a", std::nullopt},
      {"/a/.bashrc", ".bashrc", "/a", std::nullopt},
      {"/a/name.", "name.", "/a", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
    EXPECT_EQ(parent_of(c.path), c.parent) << c.path;
    EXPECT_EQ(file_extension(c.path), c.extension) << c.path;
  }
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
  EXPECT_EQ(join_path("", "b"), "b");
  EXPECT_TRUE(same_path("/a//b/./", "/a/b"));
  EXPECT_FALSE(same_path("/a/b", "/a/B"));
  EXPECT_TRUE(path_within("/a/b/c", "/a/b"));
  EXPECT_FALSE(path_within("/a/bc", "/a/b"));
}

// The lenient decoding keeps a malformed escape as written; the strict one refuses the text.
TEST(PercentDecoding, EscapesDecodeAndMalformedOnesStayOrRefuse) {
  struct Case {
    std::string_view text;
    std::string_view lenient;
    std::optional<std::string_view> strict;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"/a%20b/%C3%A9", "/a b/\xC3\xA9", "/a b/\xC3\xA9"},
      {"%7c%7C", "||", "||"},
      {"a+b", "a+b", "a+b"},  // a plus is no space in a path
      {"%00", "\0"sv, "\0"sv},
      {"%", "%", std::nullopt},
      {"%4", "%4", std::nullopt},
      {"a%4", "a%4", std::nullopt},
      {"%zz", "%zz", std::nullopt},
      {"%4g", "%4g", std::nullopt},
      {"%-1", "%-1", std::nullopt},
      {"%%41", "%A", std::nullopt},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decoded(c.text), c.lenient) << c.text;
    auto strict = percent_decoded_strictly(c.text);
    EXPECT_EQ(strict.has_value(), c.strict.has_value()) << c.text;
    if (strict && c.strict) {
      EXPECT_EQ(*strict, *c.strict) << c.text;
    }
  }
}

TEST(StagedFile, CommitsByRenameAndRemovesWhatWasNotCommitted) {
  ScratchDir dir;
  auto destination = dir.write("target", "old");
  int n = 0;
  StagingOptions options{
      .folder = dir.path(), .next_name = [&] { return ".stage-" + std::to_string(n++); }, .attempts = 3};
  dir.write(".stage-0", "someone else's");  // a taken name draws the next one, never opens it

  std::string staged_path;
  {
    auto staged = StagedFile::create(options);
    ASSERT_TRUE(staged);
    staged_path = staged->path();
    EXPECT_EQ(staged_path, dir / ".stage-1");
    struct stat st {};
    ASSERT_EQ(::fstat(staged->fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(staged->write("new"));
    EXPECT_EQ(dir.read("target"), "old");  // nothing shows before the commit
  }
  EXPECT_FALSE(std::filesystem::exists(staged_path));  // given up: removed
  EXPECT_EQ(dir.read(".stage-0"), "someone else's");

  auto staged = StagedFile::create(options);
  ASSERT_TRUE(staged);
  ASSERT_TRUE(staged->write("new"));
  EXPECT_EQ(staged->commit(dir / "target", Replace::Never).error(), EEXIST);
  EXPECT_EQ(dir.read("target"), "old");
  // A failed commit leaves the file ours; it can still be committed.
  ASSERT_TRUE(staged->commit(destination));
  EXPECT_EQ(dir.read("target"), "new");

  options.attempts = 1;
  n = 0;
  auto clash = StagedFile::create(options);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().error, EEXIST);
  EXPECT_EQ(clash.error().path, dir / ".stage-0");
}

}  // namespace

// What an earlier run left: only our own entries with the program's prefixes go, folders with
// their content, links as links.
TEST(TempDir, StaleEntriesOfAnEarlierRunAreRemovedAndNothingElse) {
  ScratchDir dir;
  ScratchDir outside;
  auto folder = dir / "vextrel-0";
  std::filesystem::create_directory(folder);
  auto file = [&](const std::string& name, const std::string& text = "x") {
    std::ofstream(folder + "/" + name) << text;
  };
  file("stage-temp-1b2c.mp3");
  file(".vextrel-a1B2c3");
  file(".vextrel-access-x");
  std::filesystem::create_directories(folder + "/stage-temp-9.pandoc-media-anchor.d/media");
  file("stage-temp-9.pandoc-media-anchor.d/media/image.png");
  std::filesystem::create_directories(folder + "/vxl-helper-5/inner");
  file("vxl-helper-5/inner/stage-temp-page.cbz");
  std::filesystem::create_directories(folder + "/vextrel-libreoffice-profile-3f2a/user");
  file("vextrel-libreoffice-profile-3f2a/user/registrymodifications.xcu");
  // Kept: other names, the instance lock, what others own, and whatever a link leads to.
  file("instance.lock");
  file("notes-stage-temp-1.txt");
  file("libreoffice-profile-1");
  auto target = outside.write("kept.txt", "user data");
  std::filesystem::create_directory(outside / "kept-folder");
  outside.write("kept-folder/inside.txt", "user data");
  std::filesystem::create_symlink(target, folder + "/stage-temp-link.txt");
  std::filesystem::create_symlink(outside / "kept-folder", folder + "/vxl-helper-link");
  bool as_root = ::geteuid() == 0;
  if (as_root) {
    file("stage-temp-theirs.mp3");
    ASSERT_EQ(::lchown((folder + "/stage-temp-theirs.mp3").c_str(), 65534, 65534), 0);
  }

  // Media sockets: a process that has ended leaves its socket; a live one keeps it.
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  file(fmt::format("media-{}.sock", ended));
  const std::string own = fmt::format("media-{}.sock", ::getpid());
  file(own);
  file("media-1.sock");
  file("media-12x.sock");

  // Pandoc's picture filters, per run and the one an older build kept under a fixed name.
  file("vextrel-pandoc-own-pictures.lua", "function Image(");
  file("vextrel-pandoc-Ab12Cd.lua");
  // LibreOffice's own temporary folders: "lu", the office's process id, a few random letters
  // and digits. That of an ended office goes; one of a running office stays, though a shorter
  // id that begins the name (process 1, say) runs something else.
  const auto office = fmt::format("lu{}a8h3.tmp", ended);
  std::filesystem::create_directories(folder + "/" + office);
  file(office + "/lu1zah.tmp");
  file("lu1zah.tmp");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t running = ::fork();
  if (running == 0) {
    ::prctl(PR_SET_NAME, "soffice.bin");
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  const auto running_office = fmt::format("lu{}9prj.tmp", running);
  std::filesystem::create_directory(folder + "/" + running_office);
  file("luggage.tmp");
  file(fmt::format("lu{}.txt", ended));
  // A killed office that its parent has not collected yet is a zombie: it has ended.
  pid_t zombie = ::fork();
  if (zombie == 0) {
    ::prctl(PR_SET_NAME, "soffice.bin");
    ::_exit(0);
  }
  siginfo_t exited{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &exited, WEXITED | WNOWAIT), 0);
  std::filesystem::create_directory(folder + fmt::format("/lu{}k2.tmp", zombie));
  // A run's own temporary folder, and Pandoc's PDF folder from before there were such.
  std::filesystem::create_directories(folder + "/vextrel-run-Ab12Cd/tex2pdf.-1");
  std::filesystem::create_directories(folder + "/tex2pdf.-9f3e/");
  // Kept LibreOffice profiles: one a run of an ended process held (its mark names it, or
  // nothing) goes; one given back, or held by a running process, stays.
  auto profile = [&](int slot, std::optional<std::string> mark) {
    auto path = fmt::format("vextrel-office-profile-{}", slot);
    std::filesystem::create_directories(folder + "/" + path + "/user");
    file(path + "/user/.lock");
    if (mark) file(path + "/.vextrel-lent", *mark);
    return path;
  };
  profile(0, std::to_string(ended));
  auto held = profile(1, std::to_string(::getpid()));
  auto given_back = profile(2, std::nullopt);
  profile(3, "");

  EXPECT_EQ(remove_stale_temp_entries(folder), 18u);
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  ::waitpid(zombie, nullptr, 0);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.insert(entry.path().filename().string());
  std::set<std::string> want{"instance.lock",
                             "notes-stage-temp-1.txt",
                             "libreoffice-profile-1",
                             own,
                             "media-1.sock",
                             "media-12x.sock",
                             running_office,
                             "luggage.tmp",
                             fmt::format("lu{}.txt", ended),
                             held,
                             given_back};
  if (as_root) want.insert("stage-temp-theirs.mp3");
  EXPECT_EQ(left, want);
  EXPECT_EQ(outside.read("kept.txt"), "user data");
  EXPECT_EQ(outside.read("kept-folder/inside.txt"), "user data");
}

namespace {

struct Zlib {
  const char* (*zlibVersion)();
  int (*missing)();
};

}  // namespace

TEST(SharedLibrary, OpensByFileNameAndBindsOrSaysWhatIsMissing) {
  auto zlib = load_library<Zlib>(
      "libz.so.1", [](const SharedLibrary& lib, Zlib& api) { return lib.bind(api.zlibVersion, "zlibVersion"); });
  ASSERT_TRUE(zlib) << zlib.error();
  EXPECT_STRNE(zlib->api.zlibVersion(), "");

  auto lacking = load_library<Zlib>("libz.so.1", [](const SharedLibrary& lib, Zlib& api) {
    return lib.bind(api.zlibVersion, "zlibVersion") && lib.bind(api.missing, "vxl_no_such_function");
  });
  ASSERT_FALSE(lacking);
  EXPECT_EQ(lacking.error(), "libz.so.1 lacks a function the program calls");

  auto absent = SharedLibrary::open("libvxl-no-such-library.so.9");
  ASSERT_FALSE(absent);
  EXPECT_NE(absent.error().find("libvxl-no-such-library.so.9"), std::string::npos) << absent.error();
}
