// call_local_tool through the bridge of a headless shell: stand-in tools, the real FFmpeg,
// log lines to the calling window before the answer, cancels and window closes.
#include <gtest/gtest.h>

#include "conversion_jobs/registry.hpp"
#include "conversion_shell_fixture.hpp"
#include "platform/process_tree.hpp"
#include "platform/program_lookup.hpp"
#include "platform/spawner.hpp"

using namespace vxl::conversion_jobs;
using vxl::Json;
using vxl::testing::ConversionShell;
using vxl::testing::eventually;
using vxl::testing::fresh_id;
using vxl::testing::process_alive;
using vxl::testing::read_pids;
using vxl::testing::ScratchDir;

namespace {

std::string error_of(const vxl::Result<vxl::Json>& answer) { return answer ? std::string("<ok>") : answer.error(); }

Json tool_args(const std::string& tool, std::vector<std::string> args, const std::string& manual = "",
               std::optional<std::string> id = std::nullopt) {
  Json out = {{"tool", tool}, {"args", args}, {"manualToolPath", manual}};
  if (id) out["conversionId"] = *id;
  return out;
}

bool have_ffmpeg() { return std::filesystem::exists("/usr/bin/ffmpeg"); }

}  // namespace

TEST(LocalTool, StreamsStderrLinesToTheCallingWindowBeforeTheAnswer) {
  ConversionShell s({"main", "quick"});
  ScratchDir dir;
  // A character split across two writes, CR progress updates, blanks and an unended line.
  auto tool = dir.script("tool", R"SH(printf 'caf\303' >&2; sleep 0.2; printf '\251\n' >&2
printf 'frame=1\rframe=2\r' >&2
printf '  \n\n' >&2
printf 'result: %s\n' "$1"
printf 'last' >&2)SH");
  auto answer = s.call("main", "call_local_tool", tool_args("ffmpeg", {"x.mp3"}, tool));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json("result: x.mp3\n"));
  EXPECT_EQ(s.lines("main", "ffmpeg-log"), (std::vector<std::string>{"caf\xC3\xA9", "frame=1", "frame=2", "last"}));
  EXPECT_TRUE(s.lines("quick", "ffmpeg-log").empty());  // only the calling window
  ASSERT_EQ(s.page_order.size(), 1u);
  EXPECT_EQ(s.page_order[0], "4 events, then answer main");
}

TEST(LocalTool, AnswersItsFailureSentences) {
  ConversionShell s;
  ScratchDir dir;
  auto failing = dir.script("failing", "printf 'bad input\\n  detail ' >&2\nexit 3");
  auto print_path = dir.script("path", "echo \"$PATH\"");
  auto full = dir.script(
      "full", "head -c 3000 /dev/zero | tr '\\0' b >&2\necho '/out/x.mp4: No space left on device' >&2\nexit 1");
  auto refused =
      dir.script("refused",
                 "echo '[png @ 0x1] [IMGUTILS @ 0x2] Picture size 16000x16000 exceeds specified max pixel "
                 "count 100000000, see the documentation' >&2\necho 'Error while decoding stream' >&2\nexit 1");
  struct Case {
    const char* name;
    Json args;
    std::string error;
  } cases[] = {
      {"exit code, whole stderr untrimmed", tool_args("pandoc", {}, failing),
       "pandoc exited with code 3: bad input\n  detail "},
      {"missing manual program", tool_args("ffmpeg", {}, dir / "nowhere"),
       "Error calling ffmpeg: No such file or directory (os error 2)"},
      {"missing bare program", tool_args("vxl-no-such-tool", {}),
       "Error calling vxl-no-such-tool: No such file or directory (os error 2)"},
      {"full disk, one sentence", tool_args("ffmpeg", {"-i", "/in/a.wav", "/out/x.mp4"}, full),
       "ffmpeg failed: not enough space in /out"},
      {"a frame past the pixel budget, one sentence",
       tool_args("ffmpeg", {"-i", "/in/clip.mkv", "/out/x.gif"}, refused),
       "clip.mkv is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels."},
      {"sips", tool_args("sips", {}, failing), "sips is only available on macOS"},
      {"iconutil", tool_args("iconutil", {}), "iconutil is only available on macOS"},
      {"unknown conversion", tool_args("ffmpeg", {}, failing, fresh_id()), "Conversion cancelled"},
      {"missing argument", Json{{"tool", "ffmpeg"}, {"args", Json::array()}},
       "invalid args `manualToolPath` for command `call_local_tool`: command call_local_tool missing required key "
       "manualToolPath"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(s.call("main", "call_local_tool", c.args)), c.error) << c.name;
  auto logged = s.lines("main", "ffmpeg-log");
  EXPECT_EQ(std::vector<std::string>(logged.begin(), logged.begin() + std::min<std::size_t>(2, logged.size())),
            (std::vector<std::string>{"bad input", "detail"}));

  // Pandoc runs see the TeX folders in front of PATH.
  auto path = s.call("main", "call_local_tool", tool_args("pandoc", {}, print_path));
  ASSERT_TRUE(path);
  EXPECT_NE(path->get<std::string>().find("/usr/local/texlive/2023/bin/x86_64-linux:"), std::string::npos);
}

TEST(LocalTool, LogEventFollowsTheToolName) {
  ConversionShell s;
  ScratchDir dir;
  auto tool = dir.script("tool", "echo line >&2");
  for (auto [name, event] :
       {std::pair{"magick", "magick-log"}, {"libreoffice", "libreoffice-log"}, {"Magick", "ffmpeg-log"}}) {
    s.backend->clear_delivered();
    ASSERT_TRUE(s.call("main", "call_local_tool", tool_args(name, {}, tool)));
    EXPECT_EQ(s.lines("main", event), std::vector<std::string>{"line"}) << name;
  }
}

TEST(LocalTool, AFloodOfOutputArrivesWhole) {
  ConversionShell s;
  ScratchDir dir;
  auto tool = dir.script("flood", "seq 1 20000 >&2\nhead -c 2000000 /dev/zero | tr '\\0' y");
  auto answer = s.call("main", "call_local_tool", tool_args("ffmpeg", {}, tool));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get<std::string>().size(), 2000000u);
  auto lines = s.lines("main", "ffmpeg-log");
  ASSERT_EQ(lines.size(), 20000u);
  EXPECT_EQ(lines.back(), "20000");
}

TEST(LocalTool, CancelEndsTheRunAndFinishSucceedsAfter) {
  ConversionShell s;
  ScratchDir dir;
  auto id = fresh_id();
  auto tool = dir.script("slow", "sleep 1000 & echo $! > " + dir / "pid" + "\necho working >&2\nwait");
  ASSERT_TRUE(s.call("main", "begin_conversion", {{"conversionId", id}}));
  auto running = s.invoke("main", "call_local_tool", tool_args("ffmpeg", {}, tool, id));
  auto grandchild = read_pids(dir / "pid", 1);
  ASSERT_EQ(grandchild.size(), 1u);
  EXPECT_TRUE(s.call("main", "cancel_conversion", {{"conversionId", id}}));
  EXPECT_EQ(error_of(s.wait(running)), "Conversion cancelled");
  EXPECT_TRUE(eventually([&] { return !process_alive(grandchild[0]); }));
  EXPECT_TRUE(s.call("main", "finish_conversion", {{"conversionId", id}}));
}

TEST(LocalTool, RealFfmpegConvertsAWavToMp3) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ConversionShell s;
  ScratchDir dir;
  auto id = fresh_id();
  ASSERT_TRUE(s.call("main", "begin_conversion", {{"conversionId", id}}));
  auto wav = dir / "tone.wav";
  ASSERT_TRUE(s.call("main", "call_local_tool",
                     tool_args("ffmpeg", {"-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", wav}, "", id)));
  s.backend->clear_delivered();
  s.page_order.clear();
  auto mp3 = dir / "tone.mp3";
  auto answer = s.call("main", "call_local_tool", tool_args("ffmpeg", {"-y", "-i", wav, "-b:a", "128k", mp3}, "", id));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_GT(std::filesystem::file_size(mp3), 10000u);
  auto lines = s.lines("main", "ffmpeg-log");
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Duration:"); }));
  ASSERT_EQ(s.page_order.size(), 1u);
  EXPECT_EQ(s.page_order[0], fmt::format("{} events, then answer main", s.backend->delivered().size()));
  EXPECT_TRUE(s.call("main", "finish_conversion", {{"conversionId", id}}));
}

TEST(LocalTool, ClosingTheWindowDuringALongFfmpegRunEndsIt) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string worker = "quick-job-0b7e2c51-3f6a-4d8e-a1c9-5e4f3a2b1c0d";
  ConversionShell s({"main", worker});
  auto id = fresh_id();
  ASSERT_TRUE(s.call(worker, "begin_conversion", {{"conversionId", id}}));
  auto running =
      s.invoke(worker, "call_local_tool",
               tool_args("ffmpeg", {"-re", "-f", "lavfi", "-i", "sine=duration=600", "-f", "null", "-"}, "", id));
  ASSERT_TRUE(eventually([&] {
    s.shell.main_queue().drain();
    return !s.lines(worker, "ffmpeg-log").empty();
  }));
  // The tree guardian is the program's own and stays for the program's life.
  auto children = vxl::platform::process_descendants(::getpid());
  std::erase(children, vxl::platform::tree_guardian_pid());
  ASSERT_FALSE(children.empty());
  ASSERT_TRUE(s.backend->destroy(worker));
  EXPECT_EQ(error_of(s.wait(running)), "Conversion cancelled");
  for (pid_t pid : children) EXPECT_TRUE(eventually([&] { return !process_alive(pid); })) << pid;
  EXPECT_TRUE(eventually([&] { return !find_conversion_job(worker, id).has_value(); }));
}

TEST(LocalTool, RealPandocConvertsMarkdownWithTheTexFoldersOnItsPath) {
  if (!vxl::platform::find_program("pandoc", "/usr/bin:/bin")) GTEST_SKIP() << "pandoc is not installed";
  ConversionShell s;
  ScratchDir dir;
  auto input = dir.write("note.md", "# Caf\xC3\xA9\n\nSome *text*.\n");
  auto answer = s.call("main", "call_local_tool", tool_args("pandoc", {input, "-f", "markdown", "-t", "html"}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_NE(answer->get<std::string>().find("<em>text</em>"), std::string::npos);
  auto failed = s.call("main", "call_local_tool", tool_args("pandoc", {dir / "missing.md"}));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("pandoc exited with code ")) << failed.error();
}
