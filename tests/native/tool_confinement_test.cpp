// What a confined tool run may reach: the real Pandoc's pictures, the files it can open, and
// the temporary folder each run is given.
#include <gtest/gtest.h>

#include <linux/landlock.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>

#include "conversion_jobs/confinement.hpp"
#include "conversion_shell_fixture.hpp"
#include "tool_shell_fixture.hpp"
#include "platform/program_lookup.hpp"
#include "platform/resource_limits.hpp"
#include "platform/temp_dir.hpp"
#include "platform/unique_fd.hpp"

using vxl::Json;
using vxl::testing::ConversionShell;
using vxl::testing::fresh_id;
using vxl::testing::read_pids;
using vxl::testing::ScratchDir;
using vxl::testing::ToolShell;

namespace {

bool have_pandoc() { return vxl::platform::find_program("pandoc", "/usr/bin:/bin").has_value(); }

bool kernel_confines_reading() {
  return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) > 0;
}

Json pandoc_run(std::vector<std::string> args, const std::string& folder) {
  return {{"tool", "pandoc"}, {"args", std::move(args)}, {"manualToolPath", ""}, {"workingDir", folder}};
}

// A document folder with pictures of every kind beside a file outside it.
struct DocumentFolder {
  ScratchDir dir;
  std::string doc = dir / "doc";
  std::string outside = dir / "outside.png";

  DocumentFolder() {
    std::filesystem::create_directories(doc + "/sub");
    std::filesystem::create_directory(doc + "/folder.png");
    dir.write("doc/pic.png", "not really a picture");
    dir.write("doc/sub/p.png", "not really a picture");
    dir.write("outside.png", "private bytes");
    std::filesystem::create_symlink("/dev/zero", doc + "/zero.png");
    std::filesystem::create_symlink(outside, doc + "/out.png");
    ::mkfifo((doc + "/fifo.png").c_str(), 0600);
  }
};

}  // namespace

// Pandoc takes a picture only when its name leads to a regular file in the document's folder,
// by the name Pandoc itself would read (query dropped, %XX decoded, links followed).
TEST(ToolConfinement, RealPandocKeepsOnlyRegularPicturesOfTheDocumentsFolder) {
  if (!have_pandoc()) GTEST_SKIP() << "pandoc is not installed";
  ConversionShell s;
  DocumentFolder f;
  vxl::testing::TempFolderScope scope(f.dir.path());
  ASSERT_TRUE(vxl::platform::ensure_private_temp_dir());
  struct Case {
    const char* src;
    bool kept;
  } cases[] = {
      {"pic.png", true},
      {"sub/p.png", true},
      {"pic.png?size=2", true},
      {"data:image/png;base64,AAAA", true},
      {"zero.png", false},  // a link to a device
      {"out.png", false},   // a link out of the folder
      {"fifo.png", false},
      {"folder.png", false},
      {"%2Fdev%2Fzero", false},  // Pandoc decodes it to /dev/zero
      {"sub/../pic.png", false},
      {"../outside.png", false},
      {"file:///etc/hostname", false},
  };
  std::string markdown;
  for (std::size_t i = 0; i < std::size(cases); ++i) markdown += fmt::format("![p{}]({})\n\n", i, cases[i].src);
  markdown += fmt::format("<img src=\"{}\"> <img src='pic.png'>\n\n", f.outside);
  markdown = fmt::format("---\ncover-image: {}\ncss: [ok.css, /etc/x.css]\n---\n\n", f.outside) + markdown;
  auto input = f.dir.write("doc/note.md", markdown);
  auto answer = s.call("main", "call_local_tool", pandoc_run({input, "-s", "-t", "native"}, f.doc));
  ASSERT_TRUE(answer) << answer.error();
  auto native = answer->get<std::string>();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A picture left out is its description alone.
    bool kept = native.find(fmt::format("Para [ Str \"p{}\" ]", i)) == std::string::npos;
    EXPECT_EQ(kept, cases[i].kept) << cases[i].src << "\n" << native;
  }
  EXPECT_EQ(native.find(f.outside), std::string::npos) << native;  // raw HTML and metadata
  EXPECT_NE(native.find("src='pic.png'"), std::string::npos) << native;
  EXPECT_EQ(native.find("/etc/x.css"), std::string::npos) << native;
  EXPECT_NE(native.find("ok.css"), std::string::npos) << native;
}

// Some writers read a document's pictures before any filter sees them (Word, a media folder);
// the run itself cannot open a file outside its folders, whatever names it.
TEST(ToolConfinement, RealPandocOpensNoFileOutsideItsFolders) {
  if (!have_pandoc()) GTEST_SKIP() << "pandoc is not installed";
  if (!kernel_confines_reading()) GTEST_SKIP() << "the kernel has no Landlock";
  ToolShell s;
  DocumentFolder f;
  s.hand_over(f.doc);
  std::filesystem::create_directory(f.dir / "media");
  s.hand_over(f.dir / "media");
  vxl::testing::TempFolderScope scope(f.dir.path());
  ASSERT_TRUE(vxl::platform::ensure_private_temp_dir());
  vxl::platform::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch);
  ASSERT_GE(::inotify_add_watch(watch.get(), f.outside.c_str(), IN_OPEN), 0);
  auto markdown = f.dir.write("doc/note.md", fmt::format("![a]({})\n\n![b](out.png)\n\n![c](pic.png)\n", f.outside));
  auto page = f.dir.write("doc/page.html", fmt::format("<p><img src=\"file://{}\"></p>", f.outside));
  auto raw = f.dir.write("doc/raw.md", fmt::format("<img src=\"{}\">\n", f.outside));
  struct Case {
    std::string input;
    std::vector<std::string> options;
  } cases[] = {
      {markdown, {"-t", "docx"}},
      {page, {"-t", "docx"}},
      {markdown, {"-t", "markdown", "--extract-media=" + f.dir / "media"}},
      {raw, {"-t", "epub"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {c.input};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", f.doc + "/out.bin"});
    // Pandoc leaves out a picture it cannot open by a relative name, and stops at an absolute
    // one, as it does for one that does not exist.
    auto answer = s.call("main", "call_local_tool", pandoc_run(args, f.doc));
    if (!answer) {
      EXPECT_NE(answer.error().find(f.outside + ": openBinaryFile: permission denied"), std::string::npos)
          << answer.error();
    }
    char events[4096];
    EXPECT_LE(::read(watch.get(), events, sizeof events), 0) << c.input << " " << c.options[1] << " opened it";
  }
}

// Pandoc's runtime holds its heap to the memory every tool may take.
TEST(ToolConfinement, PandocRunsUnderItsRuntimesHeapCap) {
  ToolShell s;
  ScratchDir dir;
  vxl::testing::TempFolderScope scope(dir.path());
  ASSERT_TRUE(vxl::platform::ensure_private_temp_dir());
  auto tool = s.stand_in("pandoc", "printf '%s' \"$GHCRTS\"");
  auto answer = s.call("main", "call_local_tool",
                       {{"tool", "pandoc"}, {"args", Json::array({"in.md"})}, {"manualToolPath", tool}});
  ASSERT_TRUE(answer) << answer.error();
  auto limit = vxl::platform::tool_memory_limit();
  EXPECT_EQ(*answer, Json(limit > 0 ? fmt::format("-M{}m", limit >> 20) : std::string()));
}

// Each run gets a temporary folder of its own; what the tool leaves there (Pandoc's PDF
// folder, LibreOffice's files) goes with the run, a cancelled one too.
TEST(ToolConfinement, ARunsTemporaryFolderGoesWithTheRunCancelledOrNot) {
  ToolShell s;
  ScratchDir dir;
  s.hand_over(dir.path());
  vxl::testing::TempFolderScope scope(dir.path());
  auto temp = vxl::platform::ensure_private_temp_dir();
  ASSERT_TRUE(temp) << temp.error();
  auto tool = s.stand_in("tool", "mkdir \"$TMPDIR/tex2pdf.-1\" && touch \"$TMPDIR/lu1a.tmp\" && echo \"$TMPDIR\" > " +
                                     dir / "tmp" + "\n[ \"$1\" = wait ] && { sleep 1000 & echo $! > " + dir / "pid" +
                                     "; wait; }\nexit 0");
  auto run_folder = [&] {
    std::ifstream in(dir / "tmp");
    std::string line;
    std::getline(in, line);
    return line;
  };
  auto once = s.call("main", "call_local_tool",
                     {{"tool", "pandoc"}, {"args", Json::array({"once"})}, {"manualToolPath", tool}});
  ASSERT_TRUE(once) << once.error();
  auto first = run_folder();
  EXPECT_TRUE(first.starts_with(*temp + "/vextrel-run-")) << first;
  EXPECT_FALSE(std::filesystem::exists(first));

  auto id = fresh_id();
  ASSERT_TRUE(s.call("main", "begin_conversion", {{"conversionId", id}}));
  auto running = s.invoke("main", "call_local_tool",
                          {{"tool", "libreoffice"},
                           {"args", Json::array({"wait", "--outdir", dir.path()})},
                           {"manualToolPath", tool},
                           {"conversionId", id}});
  ASSERT_EQ(read_pids(dir / "pid", 1).size(), 1u);
  auto second = run_folder();
  EXPECT_TRUE(std::filesystem::exists(second + "/tex2pdf.-1"));
  EXPECT_TRUE(s.call("main", "cancel_conversion", {{"conversionId", id}}));
  EXPECT_FALSE(s.wait(running));
  EXPECT_FALSE(std::filesystem::exists(second)) << second;
  EXPECT_TRUE(s.call("main", "finish_conversion", {{"conversionId", id}}));
}

// What a Pandoc run may read: the system's folders and its own, never the home folder as a
// whole, the shared temporary folders, devices or the kernel's views.
TEST(ToolConfinement, PandocReadsTheSystemAndItsOwnFoldersOnly) {
  ScratchDir dir;
  vxl::testing::TempFolderScope scope(dir.path());
  ASSERT_TRUE(vxl::platform::ensure_private_temp_dir());
  std::filesystem::create_directories(dir / "home/.local/share/pandoc");
  std::filesystem::create_directories(dir / "docs");
  dir.write("docs/note.md", "x");
  dir.write("ref.docx", "x");
  const char* old_home = std::getenv("HOME");
  std::string kept_home = old_home ? old_home : "";
  ::setenv("HOME", (dir / "home").c_str(), 1);
  auto readable = vxl::conversion_jobs::pandoc_readable(
      {"--lua-filter=/x.lua", dir / "docs/note.md", "--reference-doc=" + dir / "ref.docx",
       "--resource-path=" + dir / "docs" + ":/usr/share", "-o", dir / "out/none.docx"});
  if (old_home) ::setenv("HOME", kept_home.c_str(), 1);
  auto has = [&](const std::string& path) { return std::ranges::find(readable, path) != readable.end(); };
  for (const std::string& path :
       {std::string("/usr"), std::string("/etc"), std::string("/dev/null"), vxl::platform::temp_dir(), dir / "docs",
        dir / "ref.docx", std::string("/usr/share"), dir / "home/.local/share/pandoc"})
    EXPECT_TRUE(has(path)) << path;
  for (const std::string& path :
       {std::string("/home"), std::string("/root"), std::string("/tmp"), std::string("/dev"), std::string("/proc"),
        std::string("/sys"), std::string("/var/tmp"), std::string("/run"), dir / "home", dir.path(), dir / "out"})
    EXPECT_FALSE(has(path)) << path;
}
