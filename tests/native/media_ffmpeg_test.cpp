// End-to-end checks with Debian's ffmpeg on media it generates itself; skipped without ffmpeg.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "media/alpha_args.hpp"
#include "media/decode_probe.hpp"
#include "media/platform_runner.hpp"
#include "media/source_headers.hpp"
#include "media/vpx_decoder.hpp"
#include "media_temp_dir.hpp"

using namespace vxl::media;
using vxl::media::test::TempDir;
using Args = std::vector<std::string>;

namespace {

// For runs whose log does not matter; the runner still needs a sink to write to.
struct Ignore : OutputSink {
  void append(std::string_view) override {}
};

// Keeps the log so that a failed assertion can print FFmpeg's own message.
struct Bytes : OutputSink {
  std::string data;
  void append(std::string_view b) override { data.append(b); }
};

// Every check runs with the program's own runner on the process layer.
class MediaWithFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so the tests need no check of their
    // own.
    if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  // Returns void because the ASSERT macros can only be used in functions that do.
  void make(const Args& args) {
    // FFmpeg must not wait on the terminal: -nostdin stops it reading input and -y answers the
    // overwrite question.
    Args full{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    full.insert(full.end(), args.begin(), args.end());
    Bytes err;
    const auto run = run_tool_with_platform({"ffmpeg", full, std::nullopt}, err);
    ASSERT_TRUE(run && run->status.success()) << err.data;
  }
  // Half-transparent red: a decoder that drops the alpha plane makes it opaque.
  std::string transparent_webm() {
    const auto path = dir / "alpha.webm";
    // The alpha of 0.2 is stored as 0.2 * 255 = 51. Alternate reference frames are switched off
    // because FFmpeg's libvpx encoder does not combine them with transparency.
    make({"-f", "lavfi", "-i", "color=c=red@0.2:s=64x48:r=10:d=1,format=yuva420p", "-c:v", "libvpx-vp9", "-pix_fmt",
          "yuva420p", "-auto-alt-ref", "0", path});
    return path;
  }
  // The mean of the alpha plane of the first frame, decoded with libvpx.
  double mean_alpha(const std::string& webm) {
    // Standing before -i, the codec option picks the decoder, not an encoder. The alphaextract
    // filter turns the alpha plane into a gray picture, written raw with one byte per pixel, so 64
    // x 48 gives 3072 bytes.
    Args args{"-nostdin",        "-y", "-v",  "error",        "-c:v", "libvpx-vp9", "-i",       webm,
              "-frames:v",       "1",  "-vf", "alphaextract", "-f",   "rawvideo",   "-pix_fmt", "gray",
              dir / "alpha.gray"};
    Ignore ignore;
    const auto run = run_tool_with_platform({"ffmpeg", args, std::nullopt}, ignore);
    // A mean lies between 0 and 255, so -1 marks a failure and misses both the "near 51" and the
    // "above 200" check.
    if (!run || !run->status.success()) return -1;
    const auto plane = test::read_file(dir / "alpha.gray");
    double sum = 0;
    // Read as unsigned, since a signed char would count an opaque 255 as -1.
    for (unsigned char c : plane) sum += c;
    return plane.empty() ? -1 : sum / plane.size();
  }

  TempDir dir;
  const ToolRunner runner = run_tool_with_platform;
};

}  // namespace

TEST_F(MediaWithFfmpeg, ProbesAGeneratedVideo) {
  const auto clip = dir / "clip.mp4";
  make({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i", "sine=duration=1", "-c:v",
        "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip});
  const auto record = run_media_decode_probe(clip, "ffmpeg", runner);
  ASSERT_TRUE(record) << record.error();
  EXPECT_TRUE(record->decodeSucceeded);
  EXPECT_EQ(record->videoCodecs, Args{"h264"});
  EXPECT_EQ(record->audioCodecs, Args{"aac"});
  // One second at 25 frames per second.
  EXPECT_EQ(record->decodedVideoFrames, 25u);
  // A missing size becomes 0 and so fails the check, just as a real zero would.
  EXPECT_GT(record->decodedAudioBytes.value_or(0), 0u);
  // AAC codes audio in whole frames, so the length need not be exactly one second.
  EXPECT_NEAR(record->durationSeconds.value_or(0), 1.0, 0.1);
}

TEST_F(MediaWithFfmpeg, ProbeOfATransparentWebmUsesLibvpxAndReportsTheAlphaFormat) {
  const auto webm = transparent_webm();
  // The runner serves both steps of the probe: reading the headers, then decoding with the
  // rewritten arguments.
  const auto record = run_media_decode_probe(webm, "ffmpeg", runner);
  ASSERT_TRUE(record) << record.error();
  ASSERT_EQ(record->videoStreamDetails.size(), 1u);
  EXPECT_EQ(record->videoStreamDetails[0].pixelFormat, "yuva420p");
}

TEST_F(MediaWithFfmpeg, WebmToWebmKeepsItsAlphaPlane) {
  const auto webm = transparent_webm();
  const auto out = dir / "out.webm";
  const Args front_end{"-y", "-i", webm, "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-auto-alt-ref", "0", out};
  const auto args = alpha_args_blocking("ffmpeg", front_end, runner);
  ASSERT_TRUE(args) << args.error();
  // The decoder pair goes directly before the -i it applies to, after the global -y.
  EXPECT_EQ(Args(args->begin(), args->begin() + 4), (Args{"-y", "-c:0", "libvpx-vp9", "-i"}));
  Bytes err;
  const auto run = runner({"ffmpeg", *args, std::nullopt}, err);
  ASSERT_TRUE(run && run->status.success()) << err.data;
  EXPECT_NEAR(mean_alpha(out), 51, 6);  // 0.2 of 255 survived

  // Without the decoder pair FFmpeg's own decoder drops the plane: the case the rewrite exists for.
  const auto lost = dir / "lost.webm";
  Args plain = front_end;
  plain.back() = lost;
  ASSERT_TRUE(run_tool_with_platform({"ffmpeg", plain, std::nullopt}, err));
  // The encoder still asks for yuva420p, so there is an alpha plane to measure, but it is now
  // filled as opaque, near 255.
  EXPECT_GT(mean_alpha(lost), 200);
}

TEST_F(MediaWithFfmpeg, DamagedFileFailsWithTheEndOfTheLog) {
  const auto clip = dir / "clip.mp4";
  make({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "libx264", clip});
  // FFmpeg writes the index of an MP4 at the end by default, so keeping the first 3000 bytes loses
  // it.
  const auto damaged = dir.write("damaged.mp4", test::read_file(clip).substr(0, 3000));
  const auto record = run_media_decode_probe(damaged, "ffmpeg", runner);
  ASSERT_FALSE(record);
  EXPECT_TRUE(record.error().starts_with("FFmpeg could not fully decode the media output (exit 1): "))
      << record.error();
}

TEST_F(MediaWithFfmpeg, HeaderReadsOfMissingFilesAndPrograms) {
  const auto missing = read_ffmpeg_source_headers(runner, "ffmpeg", dir / "missing.webm");
  EXPECT_EQ(missing.error(),
            "Could not inspect media input: " + (dir / "missing.webm") + ": No such file or directory\n");
  // The system's text unchanged (the process layer adds its "(os error 2)").
  EXPECT_TRUE(
      read_ffmpeg_source_headers(runner, dir / "no-ffmpeg", "a.webm").error().starts_with("No such file or directory"));
  // With exec the shell becomes the sleep itself, so no separate child outlives it when the time
  // limit ends the run.
  const auto slow = dir.write("slow-ffmpeg", "#!/bin/sh\nexec sleep 5\n");
  ASSERT_EQ(::chmod(slow.c_str(), 0755), 0);
  // The limit of 200 ms is far below the script's five seconds.
  EXPECT_EQ(read_ffmpeg_source_headers(runner, slow, "a.webm", std::chrono::milliseconds(200)).error(),
            "Reading media transparency headers timed out");
}

TEST(MediaRunners, AChildKilledByASignalIsAFailedDecode) {
  TempDir dir;
  const auto clip = dir.write("clip.mp4", "m");
  // A script takes FFmpeg's place, so this test runs without it. It writes a plausible first log
  // line and then kills itself; signal 9 is reported as 128 + 9 = 137.
  const auto killer = dir.write("ffmpeg", "#!/bin/sh\necho 'Input #0, mov, from x:' >&2\nkill -9 $$\n");
  ASSERT_EQ(::chmod(killer.c_str(), 0755), 0);
  const auto record = run_media_decode_probe(clip, killer, run_tool_with_platform);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), "FFmpeg could not fully decode the media output (exit 137): Input #0, mov, from x:");
}
