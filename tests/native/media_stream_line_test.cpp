/*
 * Feeds stream description lines in ffmpeg's style to the video line parser and checks the fields
 * it extracts, or that it returns no record. One table drives the field checks, and separate tests
 * cover unusable lines, the ratio reader alone and a line with a very long run of ratio markers.
 * Throughout the table the aspect state governs the ratios: both are present for explicit_, and
 * both are empty for absent and invalid.
 */
#include <gtest/gtest.h>

#include "media/stream_line.hpp"

using namespace vxl::media;
using State = AspectMetadataState;

namespace {

// Rows fill these members by position, so their order must match the table. An empty optional
// means the parser has to leave that field unset, not that the field goes unchecked.
struct VideoCase {
  const char* line;
  const char* index;
  const char* codec;
  std::optional<std::string> pixel_format;
  std::optional<std::uint32_t> width, height;
  std::optional<double> rate;
  State state;
  std::optional<std::string> sar, dar;
};

}  // namespace

// With a known size, SAR times width over height must come close to DAR: 720x576 at 64:45 gives
// 46080:25920, which is 16:9. The match has a small tolerance, so a 1000x1000 frame at 1:1 accepts
// 2000:2001 but not 1000:1001. Pairs must also agree with each other: on 1280x720, 4:3 with 64:27
// fits the size, yet it clashes with the earlier 1:1 and 16:9, and the result is invalid. A DAR
// without a SAR, or a ratio of 0:1, is invalid too.
TEST(VideoStreamLine, ReadsEveryField) {
  // The rate comes from fps, with tbr as the fallback: "1k fps, 25 tbr" gives 25, but "0 fps, 25
  // tbr" gives no rate at all. A "90k tbr" is not taken as a rate either. The pixel format "none"
  // and the size 0x0 count as unset, and leading zeros are dropped, so 0640x0480 reads as 640x480.
  const VideoCase cases[] = {
      {"Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), "
       "1920x1080 [SAR 1:1 DAR 16:9], 4951 kb/s, 29.97 fps, 29.97 tbr, 30k tbn (default)",
       "0:0", "h264", "yuv420p", 1920, 1080, 29.97, State::explicit_, "1:1", "16:9"},
      {"Stream #0:0: Video: rawvideo, rgba, 64x64, 25 tbr, 25 tbn",
       "0:0",
       "rawvideo",
       "rgba",
       64,
       64,
       25,
       State::absent,
       {},
       {}},
      {"Stream #0:1(eng): Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), 600x600 "
       "[SAR 1:1 DAR 1:1], 90k tbr, 90k tbn (attached pic)",
       "0:1",
       "mjpeg",
       "yuvj420p",
       600,
       600,
       {},
       State::explicit_,
       "1:1",
       "1:1"},
      {"Stream #0:0: Video: mpeg2video, yuv420p, 720x576 [SAR 64:45 DAR 16:9], 25 fps", "0:0", "mpeg2video", "yuv420p",
       720, 576, 25, State::explicit_, "64:45", "16:9"},
      {"Stream #0:0: Video: h264, yuv420p, 1920x1080 [SAR 1:1 DAR 4:3], 25 fps",
       "0:0",
       "h264",
       "yuv420p",
       1920,
       1080,
       25,
       State::invalid,
       {},
       {}},
      {"Stream #0:0: Video: h264, yuv420p, 1000x1000 [SAR 1:1 DAR 2000:2001]",
       "0:0",
       "h264",
       "yuv420p",
       1000,
       1000,
       {},
       State::explicit_,
       "1:1",
       "2000:2001"},
      {"Stream #0:0: Video: h264, yuv420p, 1000x1000 [SAR 1:1 DAR 1000:1001]",
       "0:0",
       "h264",
       "yuv420p",
       1000,
       1000,
       {},
       State::invalid,
       {},
       {}},
      {"Stream #0:0: Video: h264, yuv420p, 1280x720 [SAR 1:1 DAR 16:9], SAR 4:3 DAR 64:27",
       "0:0",
       "h264",
       "yuv420p",
       1280,
       720,
       {},
       State::invalid,
       {},
       {}},
      {"Stream #0:0: Video: h264, yuv420p, 1280x720 [SAR 1:1 DAR 16:9], SAR 1:1 DAR 16:9",
       "0:0",
       "h264",
       "yuv420p",
       1280,
       720,
       {},
       State::explicit_,
       "1:1",
       "16:9"},
      {"Stream #0:0: Video: h264, yuv420p, 1280x720, DAR 16:9",
       "0:0",
       "h264",
       "yuv420p",
       1280,
       720,
       {},
       State::invalid,
       {},
       {}},
      {"Stream #0:0: Video: h264, yuv420p, 1280x720 [SAR 0:1 DAR 0:1]",
       "0:0",
       "h264",
       "yuv420p",
       1280,
       720,
       {},
       State::invalid,
       {},
       {}},
      // Ratios without a size are only checked against each other.
      {"Stream #0:0: Video: h264, yuv420p, [SAR 1:1 DAR 4:3]",
       "0:0",
       "h264",
       "yuv420p",
       {},
       {},
       {},
       State::explicit_,
       "1:1",
       "4:3"},
      // The DAR before the SAR does not interleave.
      {"Stream #0:0: Video: h264, yuv420p, DAR 4:3 SAR 1:1",
       "0:0",
       "h264",
       "yuv420p",
       {},
       {},
       {},
       State::invalid,
       {},
       {}},
      {"Stream #0:0: Video: h264", "0:0", "h264", {}, {}, {}, {}, State::absent, {}, {}},
      {"Stream #0:0: Video: vp9, none, 0x0", "0:0", "vp9", {}, {}, {}, {}, State::absent, {}, {}},
      {"Stream #0:0: Video: h264, yuv420p, 0640x0480, 0 fps, 25 tbr",
       "0:0",
       "h264",
       "yuv420p",
       640,
       480,
       {},
       State::absent,
       {},
       {}},
      {"Stream #0:0: Video: h264, yuv420p, 64x64, 1k fps, 25 tbr",
       "0:0",
       "h264",
       "yuv420p",
       64,
       64,
       25,
       State::absent,
       {},
       {}},
      // Hexadecimal codec tags and a 4294967296 side are no frame size.
      {"Stream #0:0: Video: h264 (0x7634706D), yuv420p, 4294967296x2, 32x24",
       "0:0",
       "h264",
       "yuv420p",
       32,
       24,
       {},
       State::absent,
       {},
       {}},
      {"Stream #12:3: Video: prores (HQ), yuv422p10le(tv), 16x16",
       "12:3",
       "prores",
       "yuv422p10le",
       16,
       16,
       {},
       State::absent,
       {},
       {}},
  };
  for (const auto& c : cases) {
    // Adds the input line to every failure below, since the checks themselves do not print it.
    SCOPED_TRACE(c.line);
    const auto v = parse_video_stream_line(c.line);
    // Must stop the test on an empty result, because the checks below dereference it.
    ASSERT_TRUE(v);
    EXPECT_EQ(v->streamIndex, c.index);
    EXPECT_EQ(v->codec, c.codec);
    EXPECT_EQ(v->pixelFormat, c.pixel_format);
    EXPECT_EQ(v->width, c.width);
    EXPECT_EQ(v->height, c.height);
    // Compared exactly, so 29.97 has to parse to the same double as the literal in the table.
    EXPECT_EQ(v->frameRate, c.rate);
    EXPECT_EQ(v->aspectMetadataState, c.state);
    EXPECT_EQ(v->sampleAspectRatio, c.sar);
    EXPECT_EQ(v->displayAspectRatio, c.dar);
  }
}

// A codec with a non-ASCII byte rejects the whole line instead of being cut down to "h", and a
// bracketed id such as [0x1] cannot stand in for the index.
TEST(VideoStreamLine, UnreadableIndexOrCodecGivesNoRecord) {
  for (const char* line :
       {"Stream #0:0: Video: , yuv420p", "Stream #x:0: Video: h264", "Stream #0:0: Audio: aac",
        "Stream #0:0: Video:", "Stream #0:0: Video: h\xC3\xA9", "S: Video: h264", "", "Stream #[0x1]: Video: h264"})
    EXPECT_FALSE(parse_video_stream_line(line)) << line;
}

TEST(VideoStreamLine, RatioTextKeepsItsSpellingAndTrailingBracketsGo) {
  // The second argument is the offset of the marker, here the D of DAR after "x ".
  const auto ratio = parse_ratio("x DAR 16:9]],;", 2);
  ASSERT_TRUE(ratio);
  EXPECT_EQ(ratio->text, "16:9");
  EXPECT_EQ(ratio->numerator, 16u);
  // A third part, a missing value and a number one above the 32-bit maximum each give no ratio.
  EXPECT_FALSE(parse_ratio("SAR 1:2:3", 0));
  EXPECT_FALSE(parse_ratio("SAR ", 0));
  EXPECT_FALSE(parse_ratio("SAR 4294967296:1", 0));
  EXPECT_FALSE(parse_ratio("SAR", 0));
}

TEST(VideoStreamLine, ManyAgreeingMarkersStayExplicit) {
  // A hostile line with thousands of markers must stay cheap and still be judged as a whole.
  std::string line = "Stream #0:0: Video: h264, yuv420p, 64x64";
  // Each added pair fits the 64x64 frame, where a SAR of 1:1 means a DAR of 1:1.
  for (int i = 0; i < 20000; ++i) line += " SAR 1:1 DAR 1:1";
  const auto v = parse_video_stream_line(line);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->aspectMetadataState, State::explicit_);
  // This pair also fits 64x64 by itself, so only its disagreement with the earlier ones makes the
  // line invalid. A parser that stopped before the last marker would still report explicit_.
  line += " SAR 2:1 DAR 2:1";
  EXPECT_EQ(parse_video_stream_line(line)->aspectMetadataState, State::invalid);
}
