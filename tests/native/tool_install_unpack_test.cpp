// Tool archives unpacked into staging and committed into the tools folder: good archives in
// each format, a table of hostile ones (none may write outside the staging folder), and a
// commit killed at random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tool_install/archive_entries.hpp"
#include "tool_install/archive_unpack.hpp"
#include "tool_install/dependency_archive.hpp"
#include "tool_install_fixture.hpp"

namespace {

using namespace vxl::tool_install;
using vxl::testing::read_text;
using vxl::testing::ScratchDir;
using vxl::testing::TestEntry;
using vxl::testing::TestFormat;
using vxl::testing::tree;
using vxl::testing::write_archive;
using vxl::testing::write_text;
using Kind = TestEntry::Kind;
namespace fs = std::filesystem;

std::vector<TestEntry> good_tree(std::string_view version, bool with_hardlink) {
  std::vector<TestEntry> entries = {
      {"ffmpeg/", Kind::Folder, "", 0755},
      {"ffmpeg/bin/ffmpeg", Kind::File, "#!/bin/sh\necho " + std::string(version) + "\n", 04755},
      {"ffmpeg/share/doc.txt", Kind::File, std::string(version), 0644},
      {"ffmpeg/bin/ff", Kind::Symlink, "ffmpeg"},
      {"ffmpeg/share/tool", Kind::Symlink, "../bin/ffmpeg"},
  };
  if (with_hardlink) entries.push_back({"ffmpeg/bin/ffmpeg-copy", Kind::Hardlink, "ffmpeg/bin/ffmpeg"});
  return entries;
}

TEST(ToolArchive, GoodArchivesInstallAndReplaceAnOlderCopy) {
  for (auto format : {TestFormat::TarGz, TestFormat::TarXz, TestFormat::Zip}) {
    ScratchDir dir;
    std::string tools = dir / "tools";
    bool tar = format != TestFormat::Zip;
    write_archive(dir / "old", good_tree("old", false), TestFormat::TarGz);
    write_archive(dir / "new", good_tree("new", tar), format);
    ASSERT_TRUE(install_tool_archive(dir / "old", tools, "ffmpeg"));
    write_text(tools + "/ffmpeg/only-in-old", "x");
    auto installed = install_tool_archive(dir / "new", tools, "ffmpeg");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, tools + "/ffmpeg");
    // Only the new tree: nothing of the old copy, no aside or staging folder beside it.
    std::vector<std::string> expected = {
        "ffmpeg",       "ffmpeg/bin",           "ffmpeg/bin/ff",    "ffmpeg/bin/ffmpeg",
        "ffmpeg/share", "ffmpeg/share/doc.txt", "ffmpeg/share/tool"};
    if (tar) expected.insert(expected.begin() + 4, "ffmpeg/bin/ffmpeg-copy");
    EXPECT_EQ(tree(tools), expected);
    EXPECT_EQ(read_text(tools + "/ffmpeg/share/tool"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(fs::read_symlink(tools + "/ffmpeg/bin/ff"), "ffmpeg");
    struct stat info {};
    ASSERT_EQ(::stat((tools + "/ffmpeg/bin/ffmpeg").c_str(), &info), 0);
    // The set-user-id bit is dropped, the executable bits stay.
    EXPECT_EQ(info.st_mode & 07000, 0u);
    EXPECT_EQ(info.st_mode & 0100, 0100u);
    EXPECT_EQ(info.st_mtime, 1700000000);
    if (tar) {
      EXPECT_EQ(info.st_nlink, 2u);
    }
  }
}

TEST(ToolArchive, HostileArchivesAreRefusedAndWriteNothingOutside) {
  const std::string big(2 << 20, '\0');
  struct Case {
    std::string name;
    std::vector<TestEntry> entries;
    std::string expected;
    TestFormat format = TestFormat::TarGz;
  } cases[] = {
      {"climbing",
       {{"ffmpeg/", Kind::Folder}, {"../outside/x", Kind::File, "x"}},
       "Unexpected entry ../outside/x in the ffmpeg archive"},
      {"absolute", {{"/tmp/x", Kind::File, "x"}}, "Unexpected entry /tmp/x in the ffmpeg archive"},
      {"letter case", {{"FFmpeg/x", Kind::File, "x"}}, "Unexpected entry FFmpeg/x in the ffmpeg archive"},
      {"leading dot", {{"./ffmpeg/x", Kind::File, "x"}}, "Unexpected entry ./ffmpeg/x in the ffmpeg archive"},
      {"inner climb", {{"ffmpeg/../x", Kind::File, "x"}}, "Unexpected entry ffmpeg/../x in the ffmpeg archive"},
      {"backslash climb", {{"ffmpeg\\..\\x", Kind::File, "x"}}, "Unexpected entry ffmpeg\\..\\x in the ffmpeg archive"},
      {"other top",
       {{"ffmpeg/a", Kind::File, "x"}, {"pandoc/b", Kind::File, "x"}},
       "Unexpected entry pandoc/b in the ffmpeg archive"},
      {"absolute link", {{"ffmpeg/bin/ffmpeg", Kind::Symlink, "/usr/bin/env"}}, "Refused to unpack ffmpeg/bin/ffmpeg"},
      {"climbing link", {{"ffmpeg/bin/x", Kind::Symlink, "../../outside"}}, "Refused to unpack ffmpeg/bin/x"},
      {"link to the top's parent", {{"ffmpeg/x", Kind::Symlink, ".."}}, "Refused to unpack ffmpeg/x"},
      {"dot link", {{"ffmpeg/d", Kind::Symlink, "."}}, "Refused to unpack ffmpeg/d"},
      {"climb after a name",
       {{"ffmpeg/a/", Kind::Folder}, {"ffmpeg/l", Kind::Symlink, "a/../../x"}},
       "Refused to unpack ffmpeg/l"},
      {"zip link out", {{"ffmpeg/x", Kind::Symlink, "../../../etc"}}, "Refused to unpack ffmpeg/x", TestFormat::Zip},
      {"write through a link",
       {{"ffmpeg/bin/", Kind::Folder}, {"ffmpeg/sub", Kind::Symlink, "bin"}, {"ffmpeg/sub/x", Kind::File, "x"}},
       "Refused to unpack ffmpeg/sub/x"},
      {"hard link out", {{"ffmpeg/pw", Kind::Hardlink, "/etc/passwd"}}, "Refused to unpack ffmpeg/pw"},
      {"hard link to no earlier file",
       {{"ffmpeg/a", Kind::Hardlink, "ffmpeg/b"}, {"ffmpeg/b", Kind::File, "x"}},
       "Refused to unpack ffmpeg/a"},
      {"fifo", {{"ffmpeg/p", Kind::Fifo}}, "Refused to unpack ffmpeg/p"},
      {"device", {{"ffmpeg/tty", Kind::CharDevice}}, "Refused to unpack ffmpeg/tty"},
      {"bomb",
       {{"ffmpeg/zeros", Kind::File, big}},
       "The ffmpeg archive unpacks to more than 1048576 bytes or 1000000 entries",
       TestFormat::TarXz},
      {"clashing kinds",
       {{"ffmpeg/x/", Kind::Folder}, {"ffmpeg/x", Kind::File, "x"}},
       "Couldn't unpack ffmpeg/x: Is a directory (os error 21)"},
      {"bare tar",
       {{"ffmpeg/x", Kind::File, "x"}},
       "The tar archive is not compressed with gzip or xz",
       TestFormat::PlainTar},
      {"no entries", {}, "The ffmpeg archive was empty"},
      {"only a file", {{"ffmpeg", Kind::File, "x"}}, "The ffmpeg archive was empty"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string tools = dir / "tools";
    fs::create_directories(dir / "outside");
    write_archive(dir / "old", good_tree("old", false), TestFormat::TarGz);
    ASSERT_TRUE(install_tool_archive(dir / "old", tools, "ffmpeg"));
    auto before = tree(tools);
    write_archive(dir / "a", c.entries, c.format);
    auto result = install_tool_archive(dir / "a", tools, "ffmpeg", {.max_total_bytes = 1 << 20});
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
    // The old copy is untouched, the staging folder gone, and nothing appeared anywhere else.
    EXPECT_EQ(tree(tools), before) << c.name;
    EXPECT_EQ(tree(dir / "outside"), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(tree(dir.path()),
              (std::vector<std::string>{"a", "old", "outside", "tools", "tools/ffmpeg", "tools/ffmpeg/bin",
                                        "tools/ffmpeg/bin/ff", "tools/ffmpeg/bin/ffmpeg", "tools/ffmpeg/share",
                                        "tools/ffmpeg/share/doc.txt", "tools/ffmpeg/share/tool"}))
        << c.name;
  }
  ScratchDir dir;
  write_text(dir / "junk", "not an archive at all");
  EXPECT_FALSE(install_tool_archive(dir / "junk", dir / "tools", "ffmpeg"));
  EXPECT_EQ(install_tool_archive(dir / "junk", dir / "tools", "../x").error(), "../x cannot name a tool folder");
}

TEST(ToolArchive, ALaterEntryReplacesAnEarlierFile) {
  ScratchDir dir;
  write_archive(dir / "a", {{"ffmpeg/x", Kind::File, "first"}, {"ffmpeg/x", Kind::File, "second"}}, TestFormat::TarGz);
  auto unpacked = unpack_tool_archive(dir / "a", "ffmpeg", dir / "staging");
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(read_text(*unpacked + "/x"), "second");
}

TEST(ToolArchive, EntryRules) {
  EXPECT_EQ(tool_entry_components("ffmpeg//bin/./x/", "ffmpeg"), (std::vector<std::string>{"ffmpeg", "bin", "x"}));
  EXPECT_EQ(tool_entry_components("ffmpeg\\bin\\x", "ffmpeg"), (std::vector<std::string>{"ffmpeg", "bin", "x"}));
  using C = std::vector<std::string>;
  EXPECT_TRUE(symlink_stays_inside(C{"t", "bin", "x"}, "../lib/x"));
  EXPECT_TRUE(symlink_stays_inside(C{"t", "bin", "x"}, ".."));
  EXPECT_TRUE(symlink_stays_inside(C{"t", "x"}, "sub/"));
  EXPECT_FALSE(symlink_stays_inside(C{"t", "bin", "x"}, "../.."));
  EXPECT_FALSE(symlink_stays_inside(C{"t", "x"}, "a//b"));
  EXPECT_FALSE(symlink_stays_inside(C{"t", "x"}, "a\\b"));
  EXPECT_FALSE(symlink_stays_inside(C{"t"}, "x"));
  EXPECT_FALSE(symlink_stays_inside(C{"t", "x"}, ""));
}

// The commit of one large tree, killed at random moments: the target always holds one whole tree.
TEST(ToolArchive, AKilledCommitLeavesTheOldOrTheNewTree) {
  constexpr int kFiles = 400;
  std::mt19937 random(12345);
  int saw_old = 0, saw_new = 0;
  for (int round = 0; round < 30; ++round) {
    ScratchDir dir;
    std::string target = dir / "ffmpeg";
    std::string unpacked = dir / ".staging-ffmpeg-x/ffmpeg";
    for (int i = 0; i < kFiles; ++i) {
      write_text(target + "/f" + std::to_string(i), "old");
      write_text(unpacked + "/f" + std::to_string(i), "new");
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto done = commit_staged_install(unpacked, target);
      ::_exit(done ? 0 : 1);
    }
    ::usleep(std::uniform_int_distribution<int>(0, 4000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::set<std::string> contents;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(target)) {
      contents.insert(read_text(entry.path().string()));
      ++count;
    }
    ASSERT_EQ(count, kFiles) << round;
    ASSERT_EQ(contents.size(), 1u) << round;
    (*contents.begin() == "old" ? saw_old : saw_new)++;
  }
  EXPECT_EQ(saw_old + saw_new, 30);
}

TEST(DependencyArchive, FlattensTheTopFolderIntoTheTarget) {
  ScratchDir dir;
  std::string target = dir / "tools";
  write_text(target + "/tool-1.0/stale", "x");
  write_archive(dir / "dep.zip",
                {{"tool-1.0/", Kind::Folder},
                 {"tool-1.0/bin/tool", Kind::File, "#!/bin/sh\n", 0755},
                 {"tool-1.0/README", Kind::File, "read me"},
                 {"tool-1.0/./b/x.txt", Kind::File, "x"}},
                TestFormat::Zip);
  ASSERT_TRUE(extract_dependency_archive(dir / "dep.zip", target));
  EXPECT_EQ(tree(target), (std::vector<std::string>{"README", "b", "b/x.txt", "bin", "bin/tool"}));
  EXPECT_FALSE(fs::exists(dir / "dep.zip"));
  struct stat info {};
  ASSERT_EQ(::stat((target + "/bin/tool").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0100, 0100u);
}

TEST(DependencyArchive, RefusalsAndWhatStays) {
  struct Case {
    std::vector<TestEntry> entries;
    std::string expected;  // with <t> for the target
  } cases[] = {
      {{{"../x.txt", Kind::File, "x"}}, "Invalid file path in zip: ../x.txt"},
      {{{"/x.txt", Kind::File, "x"}}, "Invalid file path in zip: /x.txt"},
      {{{"C:/x.txt", Kind::File, "x"}}, "Invalid file path in zip: C:/x.txt"},
      {{{"a/../x.txt", Kind::File, "x"}}, "Invalid file path in zip: a/../x.txt"},
      {{{"t/receipts/ffmpeg.json", Kind::File, "{}"}}, "Invalid file path in zip: t/receipts/ffmpeg.json"},
      {{{"./x.txt", Kind::File, "x"}}, "Invalid file path in zip: ./x.txt"},
      {{{"readme.txt", Kind::File, "x"}}, "Failed to create file <t>/: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string target = dir / "tools";
    write_archive(dir / "dep.zip", c.entries, TestFormat::Zip);
    auto result = extract_dependency_archive(dir / "dep.zip", target);
    ASSERT_FALSE(result);
    std::string expected = c.expected;
    if (auto at = expected.find("<t>"); at != std::string::npos) expected.replace(at, 3, target);
    EXPECT_EQ(result.error(), expected);
    EXPECT_TRUE(fs::exists(dir / "dep.zip"));
  }
  // A link already in the target is replaced, never written through; a ZIP link is data.
  ScratchDir dir;
  std::string target = dir / "tools";
  fs::create_directories(target);
  write_text(dir / "outside", "keep");
  fs::create_symlink(dir / "outside", target + "/x");
  write_archive(dir / "dep.zip", {{"t/x", Kind::File, "new"}, {"t/l", Kind::Symlink, "/etc/passwd"}}, TestFormat::Zip);
  ASSERT_TRUE(extract_dependency_archive(dir / "dep.zip", target));
  EXPECT_EQ(read_text(dir / "outside"), "keep");
  EXPECT_EQ(read_text(target + "/x"), "new");
  EXPECT_FALSE(fs::is_symlink(target + "/l"));
  EXPECT_EQ(read_text(target + "/l"), "/etc/passwd");
  // A nested folder named like the top one received files: it is not removed.
  write_archive(dir / "nested.zip", {{"tool/tool/x", Kind::File, "x"}}, TestFormat::Zip);
  ASSERT_TRUE(extract_dependency_archive(dir / "nested.zip", target));
  EXPECT_EQ(read_text(target + "/tool/x"), "x");
  // The unpacked size is capped as for a tool archive.
  write_archive(dir / "big.zip", {{"t/big", Kind::File, "12345"}}, TestFormat::Zip);
  auto capped = extract_dependency_archive(dir / "big.zip", target, {.max_total_bytes = 3, .max_entries = 10});
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), "The archive " + (dir / "big.zip") + " unpacks to more than 3 bytes or 10 entries");
  write_text(dir / "junk.zip", "junk");
  auto junk = extract_dependency_archive(dir / "junk.zip", dir / "never");
  ASSERT_FALSE(junk);
  EXPECT_TRUE(junk.error().starts_with("Error reading zip archive " + (dir / "junk.zip") + ": "));
  EXPECT_FALSE(fs::exists(dir / "never"));
}

}  // namespace
