/*
 * Checks the steps around an FFmpeg decode probe without starting FFmpeg: reading source headers,
 * adding decoder options for transparent WebM inputs, building the argument list and judging the
 * finished run. Two fakes stand in for the outside world: one replays a log and an exit status and
 * records the requests, the other counts header reads. The counts matter because header reads are
 * cached, so many tests check how often a read happened as well as the rewritten list. Small dummy
 * files are enough, since just their name, size and time are looked at.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "media/alpha_args.hpp"
#include "media/decode_log.hpp"
#include "media/decode_probe.hpp"
#include "media/source_headers.hpp"
#include "media_fixture.hpp"
#include "media_temp_dir.hpp"
#include "platform/result.hpp"

using namespace vxl::media;
using vxl::media::test::TempDir;
using Args = std::vector<std::string>;

namespace {

// A runner that answers a canned standard error and outcome, and records what it was asked.
struct FakeRunner {
  std::string stderr_text;
  // Defaults to a clean exit; the second member says whether the time limit was hit.
  vxl::Result<ToolRunOutcome, ToolRunFailure> outcome = ToolRunOutcome{ExitStatus::exited(0), false};
  std::vector<ToolRun> runs;

  // The lambda keeps a pointer to this object, so the fake must outlive the runner and stay in
  // place. In return, a test can change the text or outcome between calls.
  ToolRunner runner() {
    return [this](const ToolRun& run, OutputSink& sink) {
      runs.push_back(run);
      // Pieces of five bytes imitate a pipe that splits lines at odd places.
      for (std::size_t i = 0; i < stderr_text.size(); i += 5) sink.append(std::string_view(stderr_text).substr(i, 5));
      // The text has already reached the sink by now, even when the outcome is a failure.
      return outcome;
    };
  }
};

// The alpha_mode tag makes the difference: a VP9 stream without it, as in the cache test below,
// gets no decoder pair.
const std::string alpha_headers =
    "Input #0, matroska,webm, from 'a.webm':\n"
    "  Stream #0:0: Video: vp9 (Profile 0), yuv420p(tv, progressive), 64x48, SAR 1:1 DAR 4:3, 10 fps\n"
    "    Metadata:\n      alpha_mode      : 1\n";

// Counts header reads; answers the alpha headers for every input.
struct CountingReader {
  // Counts the calls that got past the cache and the checks on the input.
  int reads = 0;
  // Can be replaced by a test, and later reads then return the new text.
  std::string text = alpha_headers;
  SourceHeaderReader reader() {
    return [this](std::string_view, std::string_view) -> vxl::Result<std::string> {
      ++reads;
      return text;
    };
  }
};

}  // namespace

TEST(SourceHeaders, JudgesTheCollectedText) {
  FakeRunner fake;
  fake.stderr_text = media_fixture("headers-webm-alpha.txt");
  fake.outcome = ToolRunOutcome{ExitStatus::exited(1), false};  // no output given: FFmpeg's usual status
  const auto headers = read_ffmpeg_source_headers(fake.runner(), "/opt/ffmpeg", "a b.webm");
  // Exit status 1 does not make this a failure, because the headers are judged by their text.
  EXPECT_EQ(headers, fake.stderr_text);
  ASSERT_EQ(fake.runs.size(), 1u);
  EXPECT_EQ(fake.runs[0].program, "/opt/ffmpeg");
  // A path with a space stays one argument, with no quoting.
  EXPECT_EQ(fake.runs[0].args, (Args{"-nostdin", "-hide_banner", "-i", "a b.webm"}));
  // Callers that give no limit of their own get 20 seconds.
  EXPECT_EQ(fake.runs[0].time_limit, std::chrono::milliseconds(20000));

  fake.stderr_text = media_fixture("headers-missing.txt");
  EXPECT_EQ(read_ffmpeg_source_headers(fake.runner(), "ffmpeg", "missing.webm").error(),
            "Could not inspect media input: missing.webm: No such file or directory\n");

  // The nine bytes in front push the text past the 1 MiB limit, though it begins like valid
  // headers.
  fake.stderr_text = "Input #0," + std::string(1024 * 1024, 'x');
  EXPECT_EQ(read_ffmpeg_source_headers(fake.runner(), "ffmpeg", "a").error(),
            "FFmpeg source headers exceeded the inspection limit");
}

TEST(SourceHeaders, RunFailuresHaveTheirSentences) {
  using Stage = ToolRunFailure::Stage;
  // Start and read failures pass on their own text, while a lost reader gets a fixed sentence. A
  // failed wait reads the same as a timeout.
  struct Case {
    vxl::Result<ToolRunOutcome, ToolRunFailure> outcome;
    std::string message;
  } cases[] = {
      {std::unexpected(ToolRunFailure{Stage::start, "No such file or directory (os error 2)"}),
       "No such file or directory (os error 2)"},
      {std::unexpected(ToolRunFailure{Stage::read, "Input/output error"}), "Input/output error"},
      {std::unexpected(ToolRunFailure{Stage::reader, "lost"}), "FFmpeg header reader stopped"},
      {std::unexpected(ToolRunFailure{Stage::wait, "pidfd"}), "Reading media transparency headers timed out"},
      {ToolRunOutcome{ExitStatus::signalled(9), true}, "Reading media transparency headers timed out"},
  };
  for (const auto& c : cases) {
    FakeRunner fake;
    // The text is valid headers each time, so the error must come from the outcome and not from
    // the log.
    fake.stderr_text = alpha_headers;
    fake.outcome = c.outcome;
    EXPECT_EQ(read_ffmpeg_source_headers(fake.runner(), "ffmpeg", "a.webm").error(), c.message);
  }
}

TEST(AlphaArgs, DecoderPairsStandBeforeTheirInputAndAreCached) {
  TempDir dir;
  const auto webm = dir.write("a.webm", "x");
  // The mixed-case extension checks that the comparison ignores case.
  const auto other = dir.write("b.MkV", "y");
  dir.write("plain.mp4", "z");
  // One cache and one reader serve the whole test, so the read counts below add up across the
  // calls.
  WebmDecoderCache cache;
  CountingReader reader;
  const auto rewrite = [&](const Args& args) {
    return rewrite_ffmpeg_alpha_args("ffmpeg", args, reader.reader(), cache);
  };

  EXPECT_EQ(rewrite({"-i", webm, "out.webm"}).value(), (Args{"-c:0", "libvpx-vp9", "-i", webm, "out.webm"}));
  EXPECT_EQ(rewrite({"-i", webm, "out.webm"}).value(), (Args{"-c:0", "libvpx-vp9", "-i", webm, "out.webm"}));
  EXPECT_EQ(reader.reads, 1);  // the second call hit the cache

  // An input gets the pair unless the options before its own -i already choose a video decoder, as
  // "-c:v", "-codec:v:0" and "-c:0" do; "-c:a" does not count. Options belong to the next -i:
  // "-c:v vp8" after the first input protects the second one and leaves the first to be rewritten.
  // In the list with two -i in a row, the pair goes before the second, which has the file name. A
  // trailing -i without a value comes back unchanged.
  struct Case {
    Args in, out;
  } cases[] = {
      {{"-c:v", "vp9", "-i", webm, "o.webm"}, {"-c:v", "vp9", "-i", webm, "o.webm"}},
      {{"-codec:v:0", "x", "-i", webm, "o.webm"}, {"-codec:v:0", "x", "-i", webm, "o.webm"}},
      {{"-c:a", "opus", "-i", webm, "o.webm"}, {"-c:a", "opus", "-c:0", "libvpx-vp9", "-i", webm, "o.webm"}},
      {{"-c:0", "libvpx", "-i", webm, "o.webm"}, {"-c:0", "libvpx", "-i", webm, "o.webm"}},
      {{"-i", webm, "-c:v", "vp8", "-i", other, "o.webm"},
       {"-c:0", "libvpx-vp9", "-i", webm, "-c:v", "vp8", "-i", other, "o.webm"}},
      {{"-i", other, "-i", webm, "o.webm"},
       {"-c:0", "libvpx-vp9", "-i", other, "-c:0", "libvpx-vp9", "-i", webm, "o.webm"}},
      {{"-i", dir / "missing.webm", "o.webm"}, {"-i", dir / "missing.webm", "o.webm"}},
      {{"-i", dir.path(), "o.webm"}, {"-i", dir.path(), "o.webm"}},
      {{"-i", dir / "plain.mp4", "o.webm"}, {"-i", dir / "plain.mp4", "o.webm"}},
      {{"-i"}, {"-i"}},
      {{"-i", "-i", webm, "o.webm"}, {"-i", "-c:0", "libvpx-vp9", "-i", webm, "o.webm"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite(c.in).value(), c.out) << c.in.front();
  EXPECT_EQ(reader.reads, 2);  // b.MkV once; missing, folder and .mp4 inputs read nothing
}

TEST(AlphaArgs, ChangedFilesReadAgainAndTheCacheClearsAtSixtyFour) {
  TempDir dir;
  const auto webm = dir.write("a.webm", "x");
  WebmDecoderCache cache;
  CountingReader reader;
  // The VP9 line lacks the alpha tag, so the correct answer is "add nothing", and that answer must
  // be remembered as well.
  reader.text = "Input #0, webm:\n  Stream #0:0: Video: vp9, yuv420p, 8x8\n";  // no alpha: empty pairs
  const auto rewrite = [&](const std::string& program, const Args& args) {
    return rewrite_ffmpeg_alpha_args(program, args, reader.reader(), cache);
  };
  EXPECT_EQ(rewrite("ffmpeg", {"-i", webm, "o.webm"}).value(), (Args{"-i", webm, "o.webm"}));
  EXPECT_EQ(rewrite("ffmpeg", {"-i", webm, "o.webm"}).value(), (Args{"-i", webm, "o.webm"}));
  EXPECT_EQ(reader.reads, 1);  // an empty answer is cached too

  // The file grows from one byte to two, which makes the cached answer stale.
  dir.write("a.webm", "xy");  // size changes
  rewrite("ffmpeg", {"-i", webm, "o"});
  EXPECT_EQ(reader.reads, 2);
  struct utimbuf times {
    1000000, 1000000
  };
  // The size stays at two bytes, so this shows that the time alone is enough to force a new read.
  ASSERT_EQ(::utime(webm.c_str(), &times), 0);  // last-write time changes
  rewrite("ffmpeg", {"-i", webm, "o"});
  EXPECT_EQ(reader.reads, 3);
  // A different program gets its own entry: the first call reads the headers, the second finds
  // them cached.
  const auto program = dir.write("ffmpeg", "#!/bin/sh\n");
  rewrite(program, {"-i", webm, "o"});
  rewrite(program, {"-i", webm, "o"});
  EXPECT_EQ(reader.reads, 4);
  struct utimbuf program_times {
    2000000, 2000000
  };
  // Changing the program file's time also forces a read, since a replaced FFmpeg could answer
  // differently.
  ASSERT_EQ(::utime(program.c_str(), &program_times), 0);
  rewrite(program, {"-i", webm, "o"});
  EXPECT_EQ(reader.reads, 5);

  // The loop is bounded by the cache size, not by i, because the steps above left entries behind.
  // Each new program name adds one.
  for (int i = 0; cache.size() < WebmDecoderCache::capacity; ++i)
    rewrite("ffmpeg-" + std::to_string(i), {"-i", webm, "o"});
  EXPECT_EQ(cache.size(), 64u);
  // The entry beyond the capacity empties the cache first and then stands alone, so the size falls
  // from 64 to 1.
  rewrite("one-more", {"-i", webm, "o"});
  EXPECT_EQ(cache.size(), 1u);
}

TEST(AlphaArgs, FailuresEndTheWholeRewrite) {
  TempDir dir;
  const auto webm = dir.write("a.webm", "x");
  WebmDecoderCache cache;
  // One failed header read ends the rewrite with its error; no half-rewritten list comes back.
  const SourceHeaderReader failing = [](std::string_view, std::string_view) -> vxl::Result<std::string> {
    return std::unexpected(std::string("Could not inspect media input: damaged"));
  };
  EXPECT_EQ(rewrite_ffmpeg_alpha_args("ffmpeg", {"-i", webm, "o.webm"}, failing, cache).error(),
            "Could not inspect media input: damaged");
  // From here on a lookup fails. The zero reads at the end show that the error is raised before
  // the reader is asked.
  cache.mark_unusable();
  CountingReader reader;
  EXPECT_EQ(rewrite_ffmpeg_alpha_args("ffmpeg", {"-i", webm, "o.webm"}, reader.reader(), cache).error(),
            "WebM decoder cache unavailable");
  // Lists without a qualifying input are unaffected.
  EXPECT_EQ(rewrite_ffmpeg_alpha_args("ffmpeg", {"-i", "in.wav", "o.mp3"}, reader.reader(), cache).value(),
            (Args{"-i", "in.wav", "o.mp3"}));
  EXPECT_EQ(reader.reads, 0);
}

TEST(AlphaArgs, AvifPassReadsTheFirstInputsHeaders) {
  TempDir dir;
  const auto png = dir.write("in.png", "p");
  const auto avif = dir.write("in.avif", "a");
  WebmDecoderCache cache;
  CountingReader reader;
  // A PNG does not qualify for the WebM pair, so a read here comes from the AVIF pass.
  reader.text = "Input #0, png_pipe:\n  Stream #0:0: Video: png, rgba(pc), 64x64\n";
  const auto out = rewrite_ffmpeg_alpha_args("ffmpeg", {"-i", png, "out.avif"}, reader.reader(), cache).value();
  // Index 2 is directly after the input and its -i, where output options begin.
  EXPECT_EQ(out.at(2), "-filter_complex");
  EXPECT_EQ(out.back(), "out.avif");
  EXPECT_EQ(reader.reads, 1);
  // A list without an output and an AVIF that does not exist are both returned as they are, with
  // no read.
  EXPECT_EQ(rewrite_ffmpeg_alpha_args("ffmpeg", {"-i", avif}, reader.reader(), cache).value(), (Args{"-i", avif}));
  EXPECT_EQ(rewrite_ffmpeg_alpha_args("ffmpeg", {"-i", dir / "no.avif", "o.png"}, reader.reader(), cache).value(),
            (Args{"-i", dir / "no.avif", "o.png"}));
  EXPECT_EQ(reader.reads, 1);
  // The probe's own list writes to "-": the AVIF pass reads the headers and changes nothing.
  const auto probe = media_decode_probe_args(avif);
  EXPECT_EQ(rewrite_ffmpeg_alpha_args("ffmpeg", probe, reader.reader(), cache).value(), probe);
  EXPECT_EQ(reader.reads, 2);
}

TEST(DecodeProbe, ArgumentList) {
  // The upper-case .M2TS adds "-f mpegts" before the input. The question marks in the maps make
  // audio and video optional, so a file with just one of them still decodes. Progress goes to pipe
  // 2, standard error, so it lands in the same log that is parsed afterwards, and the null output
  // throws the decoded data away.
  EXPECT_EQ(media_decode_probe_args("/m/clip.M2TS"), (Args{"-nostdin",
                                                           "-hide_banner",
                                                           "-loglevel",
                                                           "info",
                                                           "-xerror",
                                                           "-err_detect",
                                                           "explode",
                                                           "-progress",
                                                           "pipe:2",
                                                           "-nostats",
                                                           "-max_pixels",
                                                           "100000000",
                                                           "-f",
                                                           "mpegts",
                                                           "-i",
                                                           "/m/clip.M2TS",
                                                           "-map",
                                                           "0:a?",
                                                           "-map",
                                                           "0:v?",
                                                           "-af",
                                                           "asetpts=N/SR/TB",
                                                           "-c:a",
                                                           "pcm_s16le",
                                                           "-sn",
                                                           "-dn",
                                                           "-f",
                                                           "null",
                                                           "-"}));
  // Two fewer than the 29 above, because an MP4 gets no forced input format.
  EXPECT_EQ(media_decode_probe_args("clip.mp4").size(), 27u);
}

TEST(DecodeProbe, Judgement) {
  const auto mp4 = media_fixture("decode-mp4.txt");
  const auto ok = judge_media_decode(ExitStatus::exited(0), mp4);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->decodeSucceeded);
  EXPECT_EQ(ok->videoStreams, 1u);

  const auto damaged = media_fixture("decode-damaged.txt");
  // The expected message below drops the last character, so the fixture has to end in a newline.
  ASSERT_TRUE(damaged.ends_with("damaged.mp4: Invalid data found when processing input\n"));
  EXPECT_EQ(judge_media_decode(ExitStatus::exited(1), damaged).error(),
            "FFmpeg could not fully decode the media output (exit 1): " + damaged.substr(0, damaged.size() - 1));
  // A valid-looking log does not rescue a failed exit, and a signal is never success.
  EXPECT_TRUE(judge_media_decode(ExitStatus::exited(1), mp4)
                  .error()
                  .starts_with("FFmpeg could not fully decode the media output (exit 1): "));
  // Signal 9 becomes 128 + 9 = 137.
  EXPECT_TRUE(judge_media_decode(ExitStatus::signalled(9), mp4)
                  .error()
                  .starts_with("FFmpeg could not fully decode the media output (exit 137): "));
  // A negative status is shown as it is, without being shifted into the range of signals.
  EXPECT_TRUE(judge_media_decode(ExitStatus::exited(-2), "x")
                  .error()
                  .starts_with("FFmpeg could not fully decode the media output (exit -2): "));

  EXPECT_EQ(judge_media_decode(ExitStatus::exited(0), "  nothing here \n").error(),
            "FFmpeg decoded the file but found no parseable audio or video streams: nothing here");
  const std::string video = "Input #0, x:\n  Stream #0:0: Video: h264, yuv420p, 8x8\n";
  // The last frame report decides, so the 0 overrides the 5 before it.
  EXPECT_EQ(judge_media_decode(ExitStatus::exited(0), video + "frame=5\naudio:1kB\nframe=0\n").error(),
            "FFmpeg found a video stream but decoded zero video frames");
  EXPECT_TRUE(judge_media_decode(ExitStatus::exited(0), video));  // no progress report: no error
  const std::string audio = "Input #0, x:\n  Stream #0:0: Audio: aac, 8000 Hz, mono\n";
  // Both signs must agree: the time reached is 0 and the audio size is 0.
  EXPECT_EQ(judge_media_decode(ExitStatus::exited(0), audio + "out_time_us=0\naudio:0kB\n").error(),
            "FFmpeg found an audio stream but decoded no audio data");
  // Ten microseconds of decoded time are enough to outweigh the size of 0.
  EXPECT_TRUE(judge_media_decode(ExitStatus::exited(0), audio + "out_time_us=10\naudio:0kB\n"));
  // Without a size line there is no second sign, so the zero time alone is not an error.
  EXPECT_TRUE(judge_media_decode(ExitStatus::exited(0), audio + "out_time_us=0\n"));
  // Zero frames matter only when the input has a video stream.
  EXPECT_TRUE(judge_media_decode(ExitStatus::exited(0), audio + "frame=0\nout_time_us=5\n"));  // audio only
}

TEST(DecodeProbe, ErrorTailsCountCharactersNotBytes) {
  // 10,000 characters whose last 4000 begin with a two-byte character.
  std::string log(6000, 'a');
  // 6000 + 1 + 3999 makes 10,000 characters but 10,001 bytes. A cut by bytes would start in the
  // middle of the two-byte character.
  log += "\xC3\xA9" + std::string(3999, 'b');
  const auto message = judge_media_decode(ExitStatus::exited(1), log).error();
  EXPECT_EQ(message, "FFmpeg could not fully decode the media output (exit 1): \xC3\xA9" + std::string(3999, 'b'));
  EXPECT_EQ(ffmpeg_log_tail("short \xE2\x80\xA6"), "short \xE2\x80\xA6");
  // The default tail is 2000 characters; here they are one byte each, so the byte size is the
  // same.
  EXPECT_EQ(ffmpeg_log_tail(log).size(), 2000u);
  const auto spaced = judge_media_decode(ExitStatus::exited(0), "\xE2\x80\x83 log \xC2\xA0\n").error();
  EXPECT_TRUE(spaced.ends_with("streams: log")) << spaced;  // Unicode spaces trimmed too
}

TEST(DecodeProbe, RunsTheRewrittenListAndMapsRunFailures) {
  TempDir dir;
  const auto clip = dir.write("clip.mp4", "m");
  FakeRunner fake;
  fake.stderr_text = media_fixture("decode-mp4.txt");
  // The probe checks that the input exists, rewrites the arguments, runs the program and judges
  // the log.
  const auto record = run_media_decode_probe(clip, "/usr/bin/ffmpeg", fake.runner());
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->decodedVideoFrames, 50u);
  ASSERT_EQ(fake.runs.size(), 1u);  // an MP4 needs no header read
  EXPECT_EQ(fake.runs[0].args, media_decode_probe_args(clip));
  // The decode has no time limit, unlike the header read, because a long file may take long to
  // decode.
  EXPECT_FALSE(fake.runs[0].time_limit);

  // A folder counts as missing too, and in both cases the runner is not called, as the unchanged
  // run count shows.
  for (const auto& missing : {dir / "nope.mp4", dir.path()})
    EXPECT_EQ(run_media_decode_probe(missing, "ffmpeg", fake.runner()).error(),
              "Media probe input does not exist: " + missing);
  EXPECT_EQ(fake.runs.size(), 1u);

  using Stage = ToolRunFailure::Stage;
  // A program that could not start is worded differently from a run that broke off later, so the
  // two remain distinguishable in the message.
  fake.outcome = std::unexpected(ToolRunFailure{Stage::start, "Permission denied (os error 13)"});
  EXPECT_EQ(run_media_decode_probe(clip, "ffmpeg", fake.runner()).error(),
            "Could not start FFmpeg media decode probe: Permission denied (os error 13)");
  fake.outcome = std::unexpected(ToolRunFailure{Stage::read, "Input/output error"});
  EXPECT_EQ(run_media_decode_probe(clip, "ffmpeg", fake.runner()).error(),
            "Media probe task failed: Input/output error");
}
