// The media module inside call_local_tool and probe_media_streams, with Debian's FFmpeg: a
// transparent VP9 WebM keeps its alpha plane through the tool runner, a 7.1 AIFF output gets its
// channel layout and the log line, and a probe answers the record.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "conversion_shell_fixture.hpp"
#include "media_commands/media_commands.hpp"

using vxl::Json;
using vxl::testing::ConversionShell;
namespace fs = std::filesystem;

namespace {

// Joins the shell fixture with the media module and its commands, plus a folder of its own. `make`
// prepares or inspects files with a plain ffmpeg process, while `tool` takes the route under test,
// so a fault in the runner cannot hide in the preparation.
struct MediaShell : ConversionShell {
  // The process id keeps test processes running side by side apart. Tests within one process reuse
  // the name in turn, each removing the folder at its end.
  fs::path dir = fs::temp_directory_path() / ("vxl-media-wiring-" + std::to_string(::getpid()));
  MediaShell() {
    vxl::media::install(shell);
    vxl::media::register_media_commands(table);
    fs::create_directories(dir);
  }
  ~MediaShell() { fs::remove_all(dir); }
  // ASSERT_EQ needs a function returning void, and its failure leaves only this function: the
  // calling test goes on to its next line.
  void make(const std::string& args) {
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + args).c_str()), 0) << args;
  }
  // The arguments travel as a JSON list, one element each, whereas `make` hands a single string to
  // the system shell.
  vxl::Result<vxl::Json> tool(std::vector<std::string> args) {
    return call("main", "call_local_tool", Json{{"tool", "ffmpeg"}, {"args", args}, {"manualToolPath", ""}});
  }
};

bool have_ffmpeg() { return fs::exists("/usr/bin/ffmpeg"); }

}  // namespace

TEST(MediaWiring, TransparentWebmKeepsItsAlphaThroughTheToolRunner) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MediaShell s;
  auto in = (s.dir / "alpha.webm").string(), out = (s.dir / "out.webm").string();
  s.make(
      "-f lavfi -i color=c=red@0.2:s=64x48:r=10:d=1,format=yuva420p -c:v libvpx-vp9 -pix_fmt yuva420p -auto-alt-ref "
      "0 " +
      in);
  auto answer = s.tool({"-y", "-i", in, "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-auto-alt-ref", "0", out});
  ASSERT_TRUE(answer) << answer.error();
  auto plane = (s.dir / "alpha.gray").string();
  // The decoder is named before -i because FFmpeg's built-in VP9 decoder ignores the alpha plane;
  // libvpx reads it. The raw gray output has one byte per pixel, so one 64 × 48 frame gives 3072
  // bytes to average.
  s.make("-c:v libvpx-vp9 -i " + out + " -frames:v 1 -vf alphaextract -f rawvideo -pix_fmt gray " + plane);
  std::ifstream file(plane, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), {});
  ASSERT_FALSE(bytes.empty());
  double sum = 0;
  for (unsigned char c : bytes) sum += c;
  EXPECT_NEAR(sum / bytes.size(), 51, 6);  // 0.2 of 255 survived, the plane was not dropped
}

// A 16-bit PNG decodes to big-endian RGBA, which FFmpeg's alpha extraction refuses; the log
// shows the list that ran, after the rewrite, beside the one the page asked for.
TEST(MediaWiring, SixteenBitPngWithAlphaBecomesAnAvifWithItsAlphaAndTheRunIsLogged) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MediaShell s;
  auto in = (s.dir / "deep.png").string(), out = (s.dir / "deep.avif").string();
  // Alpha is halved while the picture is still 8-bit, then widened to big-endian 16-bit, the
  // layout the test is about.
  s.make("-f lavfi -i color=c=red:s=32x24:d=1,format=rgba,colorchannelmixer=aa=0.5,format=rgba64be -frames:v 1 " + in);
  auto answer = s.tool({"-y", "-i", in, "-c:v", "libaom-av1", "-still-picture", "1", out});
  ASSERT_TRUE(answer) << answer.error();
  // FFmpeg 5.1 reads only an AVIF's colour item; the HEIF library's decoder joins its alpha.
  if (fs::exists("/usr/bin/heif-convert")) {
    auto decoded = (s.dir / "decoded.png").string(), plane = (s.dir / "alpha.gray").string();
    ASSERT_EQ(std::system(("heif-convert " + out + " " + decoded + " >/dev/null").c_str()), 0);
    s.make("-i " + decoded + " -vf alphaextract -f rawvideo -pix_fmt gray " + plane);
    std::ifstream file(plane, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    ASSERT_FALSE(bytes.empty());
    double sum = 0;
    for (unsigned char c : bytes) sum += c;
    // Half of 255 is 127.5; the tolerance of 8 leaves room for lossy coding and the conversions.
    EXPECT_NEAR(sum / bytes.size(), 128, 8);  // half transparent, as the source
  }
  auto lines = s.lines("main", "ffmpeg-log");
  auto run = std::find_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("FFmpeg command as run: ffmpeg "); });
  // This must stop the test, since the checks below dereference the iterator.
  ASSERT_NE(run, lines.end());
  // The conversion to little-endian has to come before the split, so that alphaextract on the mask
  // branch receives a format it accepts.
  EXPECT_NE(run->find("format=rgba64le,split[vxl_avif_color][vxl_avif_mask];[vxl_avif_mask]alphaextract"),
            std::string::npos)
      << *run;
  // The added options must stand directly before the output path, because FFmpeg applies options
  // to the file that follows them. Stream v:1 is the second one mapped, the alpha picture, so the
  // colour picture's settings are left alone.
  EXPECT_TRUE(
      run->ends_with(" -map [vxl_avif_color] -map [vxl_avif_alpha] -pix_fmt:v:1 gray12le -crf:v:1 0 -colorspace:v:1 "
                     "bt709 -color_range:v:1 pc " +
                     out))
      << *run;
}

TEST(MediaWiring, SevenPointOneAiffGetsItsLayoutAndTheLogLine) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MediaShell s;
  auto in = (s.dir / "in.wav").string(), out = (s.dir / "out.aiff").string();
  s.make("-f lavfi -i sine=duration=0.2 -af aformat=channel_layouts=7.1 " + in);
  auto answer = s.tool({"-y", "-i", in, out});
  ASSERT_TRUE(answer) << answer.error();
  auto lines = s.lines("main", "ffmpeg-log");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Preserved native 7.1 channel order in the output header"),
            lines.end());
  std::ifstream file(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), {});
  // An AIFF chunk is a four-letter id followed by a big-endian 32-bit size, so the byte at offset
  // 7 is the lowest of the size. Twelve bytes hold three 32-bit fields: layout tag, channel bitmap
  // and a count of descriptions.
  auto chan = bytes.find("CHAN");
  ASSERT_NE(chan, std::string::npos);
  EXPECT_EQ(static_cast<unsigned char>(bytes[chan + 7]), 12u);  // a 12-byte layout record
}

TEST(MediaWiring, ProbeAnswersTheRecord) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MediaShell s;
  auto clip = (s.dir / "clip.mp4").string();
  s.make("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v libx264 -pix_fmt yuv420p " + clip);
  auto answer = s.call("main", "probe_media_streams", Json{{"filePath", clip}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["decodeSucceeded"], true);
  // The probe reports the codec's name, h264, not that of the encoder used above, libx264.
  EXPECT_EQ((*answer)["videoCodecs"], Json::array({"h264"}));
  auto missing = s.call("main", "probe_media_streams", Json::object());
  EXPECT_EQ(missing.error(),
            "invalid args `filePath` for command `probe_media_streams`: command probe_media_streams missing required "
            "key filePath");
}
