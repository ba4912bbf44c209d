/*
 * Checks the two sinks that gather FFmpeg's output while it runs. BoundedLogCollector drops the
 * middle of a long log but must keep enough for the parser to reach the same record as from the
 * whole, so the tests parse both and compare. HeaderCollector keeps text up to a limit and gives
 * it up entirely beyond that. The input arrives in pieces of chosen sizes, because a pipe may
 * split lines and characters anywhere.
 */
#include <gtest/gtest.h>

#include <random>

#include "media/decode_log.hpp"
#include "media/log_collector.hpp"
#include "media/probe_result.hpp"
#include "media_fixture.hpp"

using namespace vxl::media;

namespace {

// The chunk must be above zero or the loop never ends. The last piece may be shorter, as substr
// stops at the end.
void feed(OutputSink& sink, const std::string& bytes, std::size_t chunk) {
  for (std::size_t i = 0; i < bytes.size(); i += chunk) sink.append(std::string_view(bytes).substr(i, chunk));
}

// The captured MP4 decode with its progress section repeated until the log is many megabytes.
std::string flooded_log(std::size_t repeats) {
  // Both markers must be in the fixture: substr throws when find returned npos.
  const auto log = media_fixture("decode-mp4.txt");
  const auto progress = log.find("frame=1\n");
  const auto closing = log.find("frame=   50");
  std::string out = log.substr(0, progress);
  const std::string block =
      log.substr(progress, closing - progress) + "[h264 @ 0x55] concealing 117 DC, 117 AC, 117 MV errors in P frame\n";
  for (std::size_t i = 0; i < repeats; ++i) out += block;
  out += log.substr(closing);
  return out;
}

}  // namespace

TEST(BoundedLogCollector, SmallLogsAreKeptExactlyWhateverTheSplit) {
  const auto log = media_fixture("decode-webm-alpha.txt") + "\xC3\xA9 tail without newline";
  // Pieces of one byte cut the two-byte character at the end of the log in half.
  for (std::size_t chunk : {1u, 3u, 4096u}) {
    BoundedLogCollector c;
    feed(c, log, chunk);
    EXPECT_FALSE(c.dropped_anything());
    EXPECT_EQ(c.log(), log) << chunk;
  }
}

TEST(BoundedLogCollector, FloodedDecodeParsesLikeTheWholeLogInBoundedMemory) {
  const auto whole = flooded_log(40000);
  ASSERT_GT(whole.size(), 8u * 1024 * 1024);
  BoundedLogCollector c;
  feed(c, whole, 4096);
  EXPECT_TRUE(c.dropped_anything());
  const auto kept = c.log();
  EXPECT_LT(kept.size(), 1024u * 1024);
  // Comparing the JSON compares the records as a whole without naming their fields.
  EXPECT_EQ(media_probe_result_to_json(parse_ffmpeg_decode_log(kept, true)),
            media_probe_result_to_json(parse_ffmpeg_decode_log(whole, true)));
  // The end of the log, which the error messages quote, is there verbatim.
  EXPECT_TRUE(kept.ends_with(whole.substr(whole.size() - 16000)));
}

TEST(BoundedLogCollector, RemembersValuesThatScrolledOutOfTheTail) {
  BoundedLogCollector::Limits small;
  // One round of the N/A lines below is 49 bytes, so a 64-byte tail holds little more than the
  // last one, and the readable values lie far behind it.
  small.tail_bytes = 64;
  BoundedLogCollector c(small);
  const std::string head =
      "Input #0, wav, from 'a.wav':\n  Duration: N/A\n  Duration: 00:00:03.00, start: 0\n"
      "  Stream #0:0: Audio: pcm_s16le, 44100 Hz, stereo, s16\nOutput #0, null:\n"
      "  Stream #0:0: Video: wrapped_avframe, yuva420p, 8x8\n";
  std::string log = head + "frame=7\rout_time_us=2500000\naudio:12kB\n";
  for (int i = 0; i < 200; ++i) log += "out_time_us=N/A\nframe=N/A\naudio:N/A warning line\n";
  // Seven-byte pieces break nearly all lines, so the collector must join them before it can
  // recognise a value.
  feed(c, log, 7);
  ASSERT_TRUE(c.dropped_anything());
  const auto r = parse_ffmpeg_decode_log(c.log(), false);
  EXPECT_EQ(r.audioStreams, 1u);
  EXPECT_EQ(r.durationSeconds, 3.0);
  EXPECT_EQ(r.decodedDurationSeconds, 2.5);
  EXPECT_EQ(r.decodedVideoFrames, 7u);
  EXPECT_EQ(r.decodedAudioBytes, 12000u);
  EXPECT_EQ(media_probe_result_to_json(parse_ffmpeg_decode_log(c.log(), true)),
            media_probe_result_to_json(parse_ffmpeg_decode_log(log, true)));
}

TEST(BoundedLogCollector, AnEndlessLineStaysBounded) {
  BoundedLogCollector::Limits small;
  small.tail_bytes = 1024;
  small.line_bytes = 4096;
  BoundedLogCollector c(small);
  c.append("Input #0, x:\n  Stream #0:0: Audio: aac, 8000 Hz, mono\n");
  const std::string junk(100000, 'x');
  // Five million bytes arrive without a newline, so a collector that waited for the line to end
  // would keep growing.
  for (int i = 0; i < 50; ++i) c.append(junk);
  const auto log = c.log();
  EXPECT_LT(log.size(), 8192u);
  // The stream line before the junk must survive.
  EXPECT_EQ(parse_ffmpeg_decode_log(log, false).audioStreams, 1u);
}

TEST(HeaderCollector, KeepsUpToTheLimitAndRefusesOneByteMore) {
  for (std::size_t extra : {0u, 1u}) {
    HeaderCollector c(1024 * 1024);
    feed(c, std::string(1024 * 1024 + extra, 'a'), 4096);
    EXPECT_EQ(c.overflowed(), extra == 1);
    // One byte too many empties the text instead of cutting it, so a caller cannot mistake a part
    // for the whole.
    EXPECT_EQ(c.text().size(), extra ? 0u : 1024u * 1024);
  }
  HeaderCollector c;
  // The two bytes of one character arrive in separate calls, so the first must not be judged
  // invalid on its own.
  c.append("caf\xC3");
  c.append("\xA9 \xFF!");
  EXPECT_EQ(c.text(), "caf\xC3\xA9 \xEF\xBF\xBD!");  // a split character whole, a bad byte replaced
}
