// A program the user located by hand, outside PATH and the per-user tools folder: every
// caller that needs FFmpeg or ImageMagick (detection, the editor's previews, the animation
// preparation, the conversion jobs' runs and the media probe) takes it from the same place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "animated_image/animated_image_command.hpp"
#include "compression_editor/preview_runs.hpp"
#include "conversion_jobs/bounded_run.hpp"
#include "conversion_jobs/install.hpp"
#include "conversion_jobs/local_tool.hpp"
#include "conversion_jobs/tool_location.hpp"
#include "preview_fixture.hpp"
#include "shell/components/store.hpp"
#include "tool_install/detection.hpp"

namespace {

using vxl::Json;
using vxl::testing::PreviewShell;
namespace fs = std::filesystem;

// HOME in the scratch folder (no managed copies), PATH a folder without tools, and the user's
// settings store; everything restored afterwards.
class LocatedByHand : public vxl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    for (const char* name : {"HOME", "PATH"}) {
      const char* value = std::getenv(name);
      saved_env.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    fs::create_directories(scratch / "home");
    fs::create_directories(scratch / "empty-bin");
    ::setenv("HOME", (scratch / "home").c_str(), 1);
    ::setenv("PATH", (scratch / "empty-bin").c_str(), 1);
    fs::create_directories(scratch / "private");
    // Built-ins only: PATH has no programs.
    ffmpeg = scratch.script("private/my-ffmpeg", "echo \"$@\" >> " + runs +
                                                     "\n[ \"$1\" = -version ] && echo 'ffmpeg version 9.9-by-hand'"
                                                     "\nfor last; do :; done\n[ \"$1\" = -nostdin ] && echo movie > "
                                                     "\"$last\"\nexit 0");
    magick = scratch.script("private/my-magick", "echo 'Version: ImageMagick 7.9 by hand'");
    auto& tools = s.shell.states().manage<vxl::tool_install::ToolState>();
    tools.probe = [](std::string_view tool, const std::string& program) {
      return vxl::conversion_jobs::run_tool_version_probe(tool, program, std::chrono::seconds(60));
    };
    s.shell.states().manage<vxl::shell::Stores>(scratch / "data", [](const Json&) {});
    s.services->detect_tool = nullptr;  // the program's own lookup
    vxl::conversion_jobs::install(s.shell);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_env) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    TempFolderTest::TearDown();
  }
  void locate(const std::string& tool, const std::string& program) {
    auto store = s.shell.state<vxl::shell::Stores>().open("settings.json");
    ASSERT_TRUE(store);
    (*store)->set(tool + "_install_location", Json{{"value", program}});
  }
  std::string run_log() {
    std::ifstream in(runs);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  PreviewShell s;
  std::string runs = scratch / "runs";
  std::string ffmpeg, magick;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env;
};

TEST_F(LocatedByHand, EveryCallerFindsTheSameProgram) {
  std::string gif = scratch.write("tmp/stage-temp-a.gif", "GIF89a");
  // Nothing located yet: no caller finds a tool.
  EXPECT_FALSE(vxl::tool_install::detect_tool(s.shell, "ffmpeg"));
  EXPECT_EQ(s.error("main", "gif_preview_movie", {{"path", gif}}), "FFmpeg is needed to preview this GIF");
  EXPECT_FALSE(vxl::animated_image::default_animation_services(s.shell).find_tool("ffmpeg"));
  EXPECT_EQ(vxl::conversion_jobs::tool_program(s.shell, "ffmpeg"), "ffmpeg");

  locate("ffmpeg", ffmpeg);
  locate("magick", magick);
  auto detected = vxl::tool_install::detect_tool(s.shell, "ffmpeg");
  ASSERT_TRUE(detected);
  EXPECT_EQ(*detected, (vxl::tool_install::DetectedTool{ffmpeg, "ffmpeg version 9.9-by-hand", "custom"}));

  // The editor's previews: the shared lookup and a command that renders with it.
  {
    auto job = vxl::compression_editor::PreviewJob::begin(s.shell, "main");
    ASSERT_TRUE(job) << job.error();
    std::optional<std::string> ffmpeg_slot, magick_slot;
    EXPECT_EQ(vxl::compression_editor::resolve_preview_tool(*job, ffmpeg_slot, "ffmpeg"), ffmpeg);
    EXPECT_EQ(vxl::compression_editor::resolve_preview_tool(*job, magick_slot, "magick"), magick);
  }
  auto movie = s.call("main", "gif_preview_movie", {{"path", gif}});
  ASSERT_TRUE(movie) << movie.error();
  EXPECT_TRUE(fs::exists(movie->get<std::string>()));
  EXPECT_NE(run_log().find("-nostdin"), std::string::npos) << run_log();

  // The animation preparation.
  auto animation = vxl::animated_image::default_animation_services(s.shell);
  EXPECT_EQ(animation.find_tool("ffmpeg"), ffmpeg);
  EXPECT_EQ(animation.find_tool("magick"), magick);

  // The conversion jobs' runs without a program of the caller's, and the media probe.
  EXPECT_EQ(vxl::conversion_jobs::tool_program(s.shell, "ffmpeg"), ffmpeg);
  EXPECT_EQ(vxl::conversion_jobs::tool_program(s.shell, "magick"), magick);
  auto converted =
      vxl::conversion_jobs::run_local_tool(s.shell, "main", {.tool = "ffmpeg", .args = {"-i", "by-hand.mp4"}});
  ASSERT_TRUE(converted) << converted.error();
  EXPECT_NE(run_log().find("-i by-hand.mp4"), std::string::npos) << run_log();
}

}  // namespace
