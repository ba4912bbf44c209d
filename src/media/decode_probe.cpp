/*
 * Runs FFmpeg over a whole file with the output discarded and decides from exit status and log
 * whether the decode counts. run_media_decode_probe checks the path, has the argument list
 * rewritten, runs the tool into a bounded collector and passes the collected text to
 * judge_media_decode. That function refuses a bad exit before it parses the log, then refuses
 * records that prove nothing was decoded.
 */
#include "media/decode_probe.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "media/alpha_args.hpp"
#include "media/decode_log.hpp"
#include "media/input_args.hpp"
#include "media/log_collector.hpp"
#include "media/source_headers.hpp"
#include "media/text.hpp"
#include "platform/utf8.hpp"
#include "platform/result.hpp"

namespace vxl::media {

std::vector<std::string> media_decode_probe_args(std::string_view path) {
  // The parser depends on these: level info prints the stream and size lines, and "-progress
  // pipe:2" sends the progress values into the same error stream. -xerror and explode turn
  // decoding errors into a failed exit.
  std::vector<std::string> args{"-nostdin",    "-hide_banner", "-loglevel", "info",   "-xerror",
                                "-err_detect", "explode",      "-progress", "pipe:2", "-nostats"};
  for (auto& a : ffmpeg_input_args(path)) args.push_back(std::move(a));
  // The '?' makes each map optional, so a file without audio or without video still runs. These
  // options follow the input because they apply to the output.
  for (const char* a :
       {"-map", "0:a?", "-map", "0:v?", "-af", "asetpts=N/SR/TB", "-c:a", "pcm_s16le", "-sn", "-dn", "-f", "null", "-"})
    args.push_back(a);
  return args;
}

std::string_view ffmpeg_log_tail(std::string_view text) { return text::last_chars(text, 2000); }

Result<MediaProbeResult> judge_media_decode(ExitStatus status, std::string_view log) {
  if (!status.success())
    return std::unexpected(fmt::format("FFmpeg could not fully decode the media output (exit {}): {}", status.value(),
                                       platform::trim_white_space(text::last_chars(log, 4000))));
  auto record = parse_ffmpeg_decode_log(log, true);
  if (record.audioStreams == 0 && record.videoStreams == 0)
    return std::unexpected("FFmpeg decoded the file but found no parseable audio or video streams: " +
                           std::string(platform::trim_white_space(ffmpeg_log_tail(log))));
  // An absent optional does not equal 0, so only a reported count of zero fails here; a missing
  // frame count passes.
  if (record.videoStreams > 0 && record.decodedVideoFrames == 0u)
    return std::unexpected(std::string("FFmpeg found a video stream but decoded zero video frames"));
  // Both values must be reported as zero; one that is absent or positive lets the record through.
  if (record.audioStreams > 0 && record.decodedAudioBytes == 0u && record.decodedDurationSeconds == 0.0)
    return std::unexpected(std::string("FFmpeg found an audio stream but decoded no audio data"));
  return record;
}

Result<MediaProbeResult> run_media_decode_probe(std::string_view path, std::string_view program,
                                                const ToolRunner& runner) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes, while a directory or a device
  // is refused with the same message as a missing path.
  if (::stat(std::string(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected("Media probe input does not exist: " + std::string(path));

  const SourceHeaderReader read_headers = [&runner](std::string_view p, std::string_view input) {
    return read_ffmpeg_source_headers(runner, p, input);
  };
  auto args = VXL_TRY(rewrite_ffmpeg_alpha_args(program, media_decode_probe_args(path), read_headers));

  // A long or damaged file can make FFmpeg write without bound; the collector keeps what the
  // parser and the messages need.
  BoundedLogCollector log;
  const auto outcome = runner(ToolRun{std::string(program), std::move(args), std::nullopt}, log);
  if (!outcome) {
    const auto& failure = outcome.error();
    if (failure.stage == ToolRunFailure::Stage::start || failure.stage == ToolRunFailure::Stage::wait)
      return std::unexpected("Could not start FFmpeg media decode probe: " + failure.message);
    return std::unexpected("Media probe task failed: " + failure.message);
  }
  return judge_media_decode(outcome->status, log.log());
}

}  // namespace vxl::media
