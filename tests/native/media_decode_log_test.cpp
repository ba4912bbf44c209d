/*
 * Checks how FFmpeg's text log becomes a structured record of streams, durations, frame counts and
 * audio size. Some tests parse captured logs from fixtures, others short handwritten lines that
 * pin down one rule each. The parser's second argument says whether the decode succeeded, and it
 * also affects which pixel format is reported. Values that cannot be read stay empty instead of
 * becoming zero, which is why most expectations compare optionals.
 */
#include <gtest/gtest.h>

#include "media/decode_log.hpp"
#include "media_fixture.hpp"

using namespace vxl::media;

namespace {

// Puts the line inside an input section, since a stream line outside one is not counted. An empty
// result means that the line gave no audio record.
std::optional<AudioStreamDetails> audio_in_input(const std::string& line) {
  auto r = parse_ffmpeg_decode_log("Input #0, wav, from 'a':\n  " + line + "\n", false);
  if (r.audioStreamDetails.empty()) return std::nullopt;
  return r.audioStreamDetails[0];
}

}  // namespace

TEST(DecodeLog, CapturedMp4Decode) {
  // The true passed here comes back as decodeSucceeded; the log text does not decide it.
  const auto r = parse_ffmpeg_decode_log(media_fixture("decode-mp4.txt"), true);
  EXPECT_EQ(r.audioStreams, 1u);
  EXPECT_EQ(r.videoStreams, 1u);
  EXPECT_EQ(r.audioCodecs, std::vector<std::string>{"aac"});
  EXPECT_EQ(r.videoCodecs, std::vector<std::string>{"h264"});
  const auto& a = r.audioStreamDetails.at(0);
  EXPECT_EQ(a.streamIndex, "0:1");
  EXPECT_EQ(a.sampleRate, 48000u);
  EXPECT_EQ(a.channelLayout, "stereo");
  EXPECT_EQ(a.channels, 2u);
  EXPECT_EQ(a.sampleFormat, "fltp");
  const auto& v = r.videoStreamDetails.at(0);
  EXPECT_EQ(v.streamIndex, "0:0");
  EXPECT_EQ(v.pixelFormat, "yuv420p");
  EXPECT_EQ(v.width, 320u);
  EXPECT_EQ(v.height, 240u);
  EXPECT_EQ(v.frameRate, 25.0);
  EXPECT_EQ(v.aspectMetadataState, AspectMetadataState::explicit_);
  EXPECT_EQ(v.displayAspectRatio, "4:3");
  // The declared duration and the time reached by decoding are separate fields and may differ,
  // here by 0.005333 seconds.
  EXPECT_EQ(r.durationSeconds, 2.0);
  EXPECT_EQ(r.decodedDurationSeconds, 2.005333);
  EXPECT_EQ(r.decodedVideoFrames, 50u);
  EXPECT_EQ(r.decodedAudioBytes, 376000u);
  EXPECT_TRUE(r.decodeSucceeded);
}

TEST(DecodeLog, CapturedMultiStreamMatroskaAndTransportStream) {
  const auto mkv = parse_ffmpeg_decode_log(media_fixture("decode-mkv-multi.txt"), true);
  // ASSERT stops the test here, because the indexing below would run past the end if a stream were
  // missing.
  ASSERT_EQ(mkv.audioStreams, 2u);  // the output section's streams are not counted
  EXPECT_EQ(mkv.videoStreams, 1u);
  const auto& flac = mkv.audioStreamDetails[0];
  EXPECT_EQ(flac.streamIndex, "0:1");
  EXPECT_EQ(flac.sampleRate, 96000u);
  EXPECT_EQ(flac.channelLayout, "5.1(side)");
  EXPECT_EQ(flac.channels, 6u);
  EXPECT_EQ(flac.sampleFormat, "s32");
  // The raw depth is kept apart from the sample format: 24 significant bits travel in 32-bit
  // samples.
  EXPECT_EQ(flac.bitsPerRawSample, 24u);
  EXPECT_EQ(mkv.audioStreamDetails[1].channelLayout, "mono");
  EXPECT_EQ(mkv.audioCodecs, (std::vector<std::string>{"flac", "opus"}));
  EXPECT_EQ(mkv.decodedVideoFrames, 25u);
  EXPECT_EQ(mkv.decodedAudioBytes, 1219000u);

  const auto ts = parse_ffmpeg_decode_log(media_fixture("decode-ts.txt"), true);
  EXPECT_EQ(ts.videoCodecs, std::vector<std::string>{"mpeg2video"});
  EXPECT_EQ(ts.audioCodecs, std::vector<std::string>{"mp2"});
  EXPECT_EQ(ts.videoStreamDetails.at(0).frameRate, 25.0);
  EXPECT_EQ(ts.durationSeconds, 1.02);
}

TEST(DecodeLog, CapturedAudioOnlyDecodes) {
  const auto aiff = parse_ffmpeg_decode_log(media_fixture("decode-aiff71.txt"), true);
  ASSERT_EQ(aiff.audioStreams, 1u);
  EXPECT_EQ(aiff.audioStreamDetails[0].channels, 8u);
  EXPECT_EQ(aiff.audioStreamDetails[0].channelLayout, "7.1");
  EXPECT_EQ(aiff.audioStreamDetails[0].sampleFormat, "s16");
  // Without video the frame count is empty, not zero, so a later check can tell "no report" from
  // "nothing decoded".
  EXPECT_FALSE(aiff.decodedVideoFrames);
  EXPECT_EQ(aiff.decodedDurationSeconds, 1.0);
  EXPECT_EQ(aiff.decodedAudioBytes, 750000u);

  const auto wav = parse_ffmpeg_decode_log(media_fixture("decode-wav.txt"), true);
  ASSERT_EQ(wav.audioStreams, 1u);  // "Guessed Channel Layout for Input Stream #0.0" is no stream line
  EXPECT_EQ(wav.audioStreamDetails[0].codec, "pcm_s16le");
  EXPECT_EQ(wav.audioStreamDetails[0].sampleRate, 44100u);
}

// The input line of a transparent VP9 stream names yuv420p, and the alpha shows up in the output
// section. That second format is taken over when the decode succeeded.
TEST(DecodeLog, TransparentVp9TakesTheOutputPixelFormatOnlyWhenDecoded) {
  const auto log = media_fixture("decode-webm-alpha.txt");
  EXPECT_EQ(parse_ffmpeg_decode_log(log, true).videoStreamDetails.at(0).pixelFormat, "yuva420p");
  EXPECT_EQ(parse_ffmpeg_decode_log(log, false).videoStreamDetails.at(0).pixelFormat, "yuv420p");

  // The same yuva420p output line does not change an H.264 stream, so the codec matters as well as
  // the output format.
  const std::string h264 =
      "Input #0, x, from 'a':\n  Stream #0:0: Video: h264, yuv420p(tv, progressive), 640x360, 25 fps\n"
      "Output #0, null, to 'pipe:':\n"
      "  Stream #0:0: Video: wrapped_avframe, yuva420p(tv, progressive), 640x360, 25 fps\n";
  EXPECT_EQ(parse_ffmpeg_decode_log(h264, true).videoStreamDetails.at(0).pixelFormat, "yuv420p");
}

TEST(DecodeLog, AudioStreamLines) {
  // An empty optional means that the field was missing or refused. A rate of 0, a rate of 2^32,
  // which does not fit 32 bits, and the unit "HZ" are refused, while "44.1 kHz" gives 44100.
  // Unknown fields are passed over in the search for a layout: "5.1 (side)" with its space and
  // "6.0" are skipped until "quad(side)" gives 4 channels. "0 channels" leaves both count and
  // layout empty, but "(0 bit)" is kept as 0.
  struct Case {
    const char* line;
    std::optional<std::uint32_t> rate;
    std::optional<std::uint16_t> channels;
    std::optional<std::string> layout, format;
    std::optional<std::uint32_t> bits;
  } cases[] = {
      {"Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, 2 channels, s16, 1411 kb/s",
       44100,
       2,
       "2 channels",
       "s16",
       {}},
      {"Stream #0:1(eng): Audio: flac, 96000 Hz, 5.1(side), s32 (24 bit)", 96000, 6, "5.1(side)", "s32", 24},
      {"Stream #0:0: Audio: aac (LC), 44100 Hz, 0 channels, fltp", 44100, {}, {}, "fltp", {}},
      {"Stream #0:0: Audio: aac, 44.1 kHz, 1 channel, fltp (0 bit)", 44100, 1, "1 channel", "fltp", 0},
      {"Stream #0:0: Audio: pcm, 48000 HZ, 5.1 (side), 6.0, quad(side)", {}, 4, "quad(side)", {}, {}},
      {"Stream #0:0: Audio: pcm, 0 Hz, 6 Channels (FL+FR+FC+LFE+BL+BR), dblp",
       {},
       6,
       "6 Channels (FL+FR+FC+LFE+BL+BR)",
       "dblp",
       {}},
      {"Stream #0:0: Audio: pcm, 4294967296 Hz, 8 channels (", {}, 8, "8 channels (", {}, {}},
      {"Stream #0:0: Audio: pcm, x channels, stereo", {}, 2, "stereo", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto a = audio_in_input(c.line);
    // Each line must give a record even where most of its fields stay empty; the lines below
    // dereference it.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->sampleRate, c.rate);
    EXPECT_EQ(a->channels, c.channels);
    EXPECT_EQ(a->channelLayout, c.layout);
    EXPECT_EQ(a->sampleFormat, c.format);
    EXPECT_EQ(a->bitsPerRawSample, c.bits);
  }
  // A bracketed first word is no codec: neither an audio nor a video record.
  const auto r = parse_ffmpeg_decode_log("Input #0, x:\n Stream #0:0: Audio: (unnamed), 44100 Hz\n", false);
  EXPECT_EQ(r.audioStreams + r.videoStreams, 0u);
}

TEST(DecodeLog, SectionsDecideWhichStreamLinesCount) {
  const std::string line = "  Stream #0:0: Audio: aac, 44100 Hz, stereo, fltp\n";
  // Each of these lines ends the input section, so the stream line after it belongs to the output
  // or to nothing.
  for (const char* closer : {"Stream mapping:\n", "Output #0, null:\n", "Press [q] to stop\n"}) {
    const auto r = parse_ffmpeg_decode_log("Input #0, a:\n" + std::string(closer) + line, false);
    EXPECT_EQ(r.audioStreams, 0u) << closer;
  }
  // Without an "Input" line before it, a stream line does not count.
  EXPECT_EQ(parse_ffmpeg_decode_log(line, false).audioStreams, 0u);
  // A second "Input" line opens the section again after the mapping closed it. Codec names are
  // listed once per stream, so "aac" stands twice.
  const auto two = parse_ffmpeg_decode_log(
      "Input #0, a:\n" + line + "Stream mapping:\nInput #1, b:\n" + line + "  Stream #1:0: Video: vp9\n", false);
  EXPECT_EQ(two.audioStreams, 2u);
  EXPECT_EQ(two.audioCodecs, (std::vector<std::string>{"aac", "aac"}));
  EXPECT_EQ(two.videoStreams, 1u);
}

TEST(DecodeLog, ProgressValues) {
  // The last readable value wins, and an unreadable one does not erase it: 10 frames, then 12,
  // give 12, while "N/A" after 5000000 microseconds leaves 5.0 seconds. A negative out_time_us is
  // refused, but out_time can still supply the time. The value must fill its line, so "12 fps=3"
  // is no frame count, and a carriage return ends a line too.
  struct Case {
    const char* log;
    std::optional<double> seconds;
    std::optional<std::uint64_t> frames;
  } cases[] = {
      {"out_time_us=5000000\nframe=10\nout_time_us=N/A\nframe=12\n", 5.0, 12},
      {"out_time=00:00:04.500000\n", 4.5, {}},
      {"out_time_us=-1\n", {}, {}},
      {"out_time_us=-1\nout_time=00:00:01.5\n", 1.5, {}},
      {"frame= 12\r\n", {}, 12},
      {"frame=12 fps=3\n", {}, {}},
      {"frame=7\rframe=8\rframe=N/A", {}, 8},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    const auto r = parse_ffmpeg_decode_log(c.log, false);
    EXPECT_EQ(r.decodedDurationSeconds, c.seconds) << c.log;
    EXPECT_EQ(r.decodedVideoFrames, c.frames) << c.log;
  }
}

TEST(DecodeLog, AudioSizeFromTheLastReadableLine) {
  // KiB counts 1024 bytes and kB 1000: 12.5KiB is 12800 and 10336kB is 10336000. An unknown unit
  // such as TB is skipped, so the earlier 10094KiB stands. A value of 2^64 is capped at the
  // largest 64-bit number, while one a thousand times larger is refused.
  struct Case {
    const char* log;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"video:0kB audio:0kB\n", 0},
      {"audio:12.5KiB\n", 12800},
      {"audio: 3MB\n", 3000000},
      {"audio:10336kB\naudio:N/A\n", 10336000},
      {"audio:10094KiB\naudio:5TB\n", 10336256},
      {"audio:1.2.3kB\naudio:.\n", {}},
      {"audio:18446744073709551616\n", 18446744073709551615u},
      {"audio:18446744073709551617000\n", {}},
      {"Audio:5kB\n", {}},
      {"audio:7\n", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ffmpeg_decode_log(c.log, false).decodedAudioBytes, c.bytes) << c.log;
}

TEST(DecodeLog, DurationAndTimestamps) {
  // The first readable duration wins, unlike the progress values, where the last one does: N/A is
  // skipped and 00:02:00 is ignored.
  EXPECT_EQ(parse_ffmpeg_decode_log("  Duration: N/A, start: 0.000000, bitrate: N/A\n"
                                    "  Duration: 00:01:00.00, start: 0.000000\n"
                                    "  Duration: 00:02:00.00\n",
                                    false)
                .durationSeconds,
            60.0);
  // Hours, minutes and seconds add up as 3600 + 2 * 60 + 3.5 = 3723.5 for "01:02:03.5". Minutes
  // and seconds must stay below 60, and negative or infinite values are refused. Outer spaces,
  // plus signs and an exponent such as "1e1" are accepted.
  struct Case {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {{"00:00:05.02", 5.02}, {"01:02:03.5", 3723.5}, {" 1:00:00 ", 3600}, {"+1:+2:+3", 3723},
               {"-00:00:01.00", {}},  {"00:60:00", {}},       {"1:2", {}},         {"00:00:60.0", {}},
               {"00:00:05.0:", {}},   {"00:00:inf", {}},      {"00:00:1e1", 10.0}, {"", {}}};
  for (const auto& c : cases) EXPECT_EQ(parse_ffmpeg_timestamp(c.text), c.seconds) << c.text;
}

TEST(DecodeLog, EmptyAndNonUtf8LogsGiveAnEmptyRecord) {
  // Bytes that are not UTF-8 must neither raise an error nor produce a stream.
  for (const char* log : {"", "\xff\xfe\n\x80", "Input #0\n  Stream #0:0: Audio: \xff\n"}) {
    const auto r = parse_ffmpeg_decode_log(log, true);
    EXPECT_EQ(r.audioStreams + r.videoStreams, 0u);
    EXPECT_FALSE(r.durationSeconds);
    EXPECT_TRUE(r.decodeSucceeded);
  }
}
