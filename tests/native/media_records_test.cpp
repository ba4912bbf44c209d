/*
 * Compares the JSON text built from a probe record, and the argument list built for an ffmpeg
 * input, with exact expected values. The record tests fill a MediaProbeResult, move it into the
 * writer and check either the whole text or one key with its value, so key order, spacing and
 * number spelling all count. The argument tests pass bare path strings and create no files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "media/input_args.hpp"
#include "media/probe_result.hpp"

using namespace vxl::media;

// An unset optional must come out as null and an empty list as [], not as a missing key.
TEST(MediaProbeJson, EmptyRecordWritesEveryKeyInOrder) {
  EXPECT_EQ(media_probe_result_to_json({}),
            R"({"audioStreams":0,"videoStreams":0,"audioCodecs":[],"videoCodecs":[],)"
            R"("audioStreamDetails":[],"videoStreamDetails":[],"durationSeconds":null,)"
            R"("decodedDurationSeconds":null,"decodedVideoFrames":null,"decodedAudioBytes":null,)"
            R"("decodeSucceeded":false})");
}

TEST(MediaProbeJson, DetailsFloatsAndDuplicateCodecs) {
  MediaProbeResult r;
  r.audioStreamDetails = {
      {"0:1", "aac", 48000, 2, "stereo", "fltp", std::nullopt},
      {"0:2", "aac", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0},
  };
  // Two streams share a codec, and the writer must keep both entries instead of merging them.
  r.audioCodecs = {"aac", "aac"};
  r.audioStreams = 2;
  VideoStreamDetails v;
  v.streamIndex = "0:0";
  v.codec = "h264";
  v.pixelFormat = "yuv420p";
  v.frameRate = 25;
  v.aspectMetadataState = AspectMetadataState::invalid;
  r.videoStreamDetails = {v};
  r.videoCodecs = {"h264"};
  r.videoStreams = 1;
  r.durationSeconds = 29.97;
  // JSON has no NaN, so this value must print as null, just like an unset one.
  r.decodedDurationSeconds = std::numeric_limits<double>::quiet_NaN();
  r.decodedVideoFrames = 50;
  // The largest unsigned 64-bit value: a detour through double would round it up and end the
  // digits in 616.
  r.decodedAudioBytes = 18446744073709551615u;
  r.decodeSucceeded = true;
  EXPECT_EQ(media_probe_result_to_json(std::move(r)),
            R"({"audioStreams":2,"videoStreams":1,"audioCodecs":["aac","aac"],"videoCodecs":["h264"],)"
            R"("audioStreamDetails":[{"streamIndex":"0:1","codec":"aac","sampleRate":48000,"channels":2,)"
            R"("channelLayout":"stereo","sampleFormat":"fltp","bitsPerRawSample":null},)"
            R"({"streamIndex":"0:2","codec":"aac","sampleRate":null,"channels":null,"channelLayout":null,)"
            R"("sampleFormat":null,"bitsPerRawSample":0}],)"
            R"("videoStreamDetails":[{"streamIndex":"0:0","codec":"h264","pixelFormat":"yuv420p",)"
            R"("width":null,"height":null,"frameRate":25.0,"sampleAspectRatio":null,)"
            R"("displayAspectRatio":null,"aspectMetadataState":"invalid"}],)"
            R"("durationSeconds":29.97,"decodedDurationSeconds":null,"decodedVideoFrames":50,)"
            R"("decodedAudioBytes":18446744073709551615,"decodeSucceeded":true})");
}

TEST(MediaProbeJson, FloatFormsAndTextEscapes) {
  struct Case {
    double value;
    const char* json;
  } cases[] = {
      {12.0, "12.0"}, {0.1, "0.1"}, {1e21, "1e+21"}, {5.02, "5.02"}, {std::numeric_limits<double>::infinity(), "null"},
      {-0.0, "-0.0"}};
  for (const auto& c : cases) {
    MediaProbeResult r;
    r.durationSeconds = c.value;
    const auto json = media_probe_result_to_json(std::move(r));
    // The trailing comma pins the end of the number; without it, 12.0 would also match 12.05.
    EXPECT_NE(json.find(std::string("\"durationSeconds\":") + c.json + ","), std::string::npos)
        << c.value << " -> " << json;
  }
  MediaProbeResult r;
  AudioStreamDetails a;
  a.streamIndex = "0:0";
  a.codec = "pcm";
  a.channelLayout = "6 channels (\"FL\"\\\x01\n\xff)";
  r.audioStreamDetails = {a};
  const auto json = media_probe_result_to_json(std::move(r));
  EXPECT_NE(json.find("\"channelLayout\":\"6 channels (\\\"FL\\\"\\\\\\u0001\\n\xEF\xBF\xBD)\""), std::string::npos)
      << json;
}

TEST(FfmpegInputArgs, TransportStreamsNameTheirDemuxer) {
  const std::vector<std::string> ts{"-max_pixels", "100000000", "-f", "mpegts", "-i"};
  // Case is ignored, and a trailing slash or "/." does not hide the suffix.
  for (const char* path :
       {"clip.TS", "/v/clip.Mts", "clip.M2TS", "dir/clip.ts/", "dir/clip.ts/.", "..ts", "C:\\x\\clip.ts"}) {
    auto args = ffmpeg_input_args(path);
    // Stops here on a short list, because begin() + 5 and args[5] would run past its end.
    ASSERT_EQ(args.size(), 6u) << path;
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5), ts) << path;
    EXPECT_EQ(args[5], path);
  }
  // A name that is only ".ts" has no suffix. These paths get four arguments, without -f.
  for (const char* path : {"clip.m2t", "clip.mp4", "clip.tsx", "clip", ".ts", "dir/.ts", "archive.ts.gz", "clip.",
                           "dir/..", "clip.\xC3\x9FTS", "", "/"}) {
    EXPECT_EQ(ffmpeg_input_args(path), (std::vector<std::string>{"-max_pixels", "100000000", "-i", path})) << path;
  }
}
