/*
 * Turns the text of one FFmpeg run into a record by looking for fixed words in its lines.
 * parse_ffmpeg_decode_log walks the log from the top to collect the input streams, then scans the
 * same text again for output pixel formats, progress values, the audio size and the declared
 * duration. The line parsers split a line into pieces and offer them to small readers, which
 * answer nullopt for a piece that is not theirs. The pixel format scan changes entries of the
 * video list, so it has to run after that list is complete.
 */
#include "media/decode_log.hpp"

#include <array>
#include <cmath>

#include "media/stream_line.hpp"
#include "media/text.hpp"
#include "platform/utf8.hpp"

namespace vxl::media {
namespace {

constexpr std::string_view audio_marker = ": Audio:";

// base is compared with the lower-cased text in front of any '(', so a suffix needs no entry of
// its own: "5.1(side)" is looked up as "5.1" and gives 6.
struct NamedLayout {
  std::string_view base;
  std::uint16_t channels;
};
constexpr std::array<NamedLayout, 12> named_layouts{{{"mono", 1},
                                                     {"stereo", 2},
                                                     {"2.1", 3},
                                                     {"3.0", 3},
                                                     {"4.0", 4},
                                                     {"quad", 4},
                                                     {"5.0", 5},
                                                     {"5.1", 6},
                                                     {"hexagonal", 6},
                                                     {"6.1", 7},
                                                     {"7.1", 8},
                                                     {"octagonal", 8}}};

constexpr std::array<std::string_view, 12> sample_formats{"u8",  "s16",  "s32",  "s64",  "flt",  "dbl",
                                                          "u8p", "s16p", "s32p", "s64p", "fltp", "dblp"};

// Names are in lower case because parse_audio_size_line lowers the unit before it compares; an
// entry with a capital letter would never match.
struct SizeUnit {
  std::string_view name;
  double factor;
};
constexpr std::array<SizeUnit, 8> size_units{{{"", 1},
                                              {"b", 1},
                                              {"kb", 1e3},
                                              {"mb", 1e6},
                                              {"gb", 1e9},
                                              {"kib", 1024.0},
                                              {"mib", 1048576.0},
                                              {"gib", 1073741824.0}}};

// "2 channels", "1 channel", "6 channels (FL+FR+...)" or a named layout such as "5.1(side)".
// A piece whose channel count reads as 0 or not at all gives no layout at all.
std::optional<std::uint16_t> piece_channels(std::string_view piece) {
  const auto lower = text::ascii_lower(piece);
  const std::string_view l = lower;
  // The singular marker also matches inside the plural. In "2 channels" it leaves "s" behind it,
  // so that turn is skipped; the second marker leaves nothing, and the word before it gives 2. The
  // only text accepted after a marker is a parenthesis.
  for (std::string_view marker : {std::string_view(" channel"), std::string_view(" channels")}) {
    const auto pos = l.find(marker);
    if (pos == std::string_view::npos) continue;
    const auto after = platform::trim_white_space_start(l.substr(pos + marker.size()));
    if (!after.empty() && !after.starts_with('(')) continue;
    const auto word = text::last_ascii_word(l.substr(0, pos));
    const auto count = word ? text::parse_u16(*word) : std::nullopt;
    if (!count || *count == 0) return std::nullopt;
    return count;
  }
  // Without a '(' find answers npos and substr takes the whole piece. The name must match in full,
  // so pieces such as "s16" end in nullopt.
  const auto base = l.substr(0, l.find('('));
  for (const auto& layout : named_layouts)
    if (layout.base == base) return layout.channels;
  return std::nullopt;
}

// The suffix sets the factor: "44.1 kHz" becomes 44.1 * 1000, rounded to 44100. The blank belongs
// to the suffix, so " Hz" does not match a kHz piece.
std::optional<std::uint32_t> piece_sample_rate(std::string_view piece) {
  double factor;
  std::string_view number;
  if (piece.ends_with(" kHz"))
    factor = 1000, number = piece.substr(0, piece.size() - 4);
  else if (piece.ends_with(" Hz"))
    factor = 1, number = piece.substr(0, piece.size() - 3);
  else
    return std::nullopt;
  const auto value = text::parse_decimal(platform::trim_white_space(number));
  if (!value) return std::nullopt;
  const double hertz = *value * factor;
  // Converting a double that does not fit into uint32_t is undefined behaviour, so the range is
  // checked before the cast; 4294967295 is the largest value that fits.
  if (!std::isfinite(hertz) || hertz <= 0 || hertz > 4294967295.0) return std::nullopt;
  return static_cast<std::uint32_t>(std::round(hertz));
}

// Cuts the piece at the first blank or '(' and compares the whole word: "s32 (24 bit)" gives
// "s32", and "s16p" is not mistaken for "s16".
std::optional<std::string> piece_sample_format(std::string_view piece) {
  std::size_t end = 0;
  while (end < piece.size() && !text::is_ascii_blank(piece[end]) && piece[end] != '(') ++end;
  const auto word = piece.substr(0, end);
  for (auto name : sample_formats)
    if (word == name) return std::string(word);
  return std::nullopt;
}

std::optional<std::uint32_t> bits_per_raw_sample(std::string_view rest) {
  // Splitting at '(' moves the number to the start of its part: "s32 (24 bit)" yields "24 bit)",
  // hence 24. A part whose number cannot be read is passed over and the search goes on.
  for (auto part : text::split(rest, '(')) {
    const auto pos = part.find(" bit)");
    if (pos == std::string_view::npos) continue;
    if (auto bits = text::parse_u32(platform::trim_white_space(part.substr(0, pos)))) return bits;
  }
  return std::nullopt;
}

// The input-section flag of the stream pass: "Input #" opens a section; "Stream mapping:",
// "Output #" and "Press [q]" close it. Answers whether the line was a section marker.
bool apply_section_marker(std::string_view line, bool& in_input) {
  // The comma operator sets the flag first and then returns true, meaning that the line was a
  // marker.
  if (line.starts_with("Input #")) return in_input = true, true;
  if (line.starts_with("Stream mapping:") || line.starts_with("Output #") || line.starts_with("Press [q]"))
    return in_input = false, true;
  return false;
}

// An input VP8/VP9 stream that FFmpeg's output side reports as yuva420p keeps its alpha plane;
// the input line itself shows only yuv420p.
void correct_output_pixel_formats(std::string_view log, std::vector<VideoStreamDetails>& video) {
  constexpr std::string_view output_marker = "Output #";
  const auto pos = log.find(output_marker);
  if (pos == std::string_view::npos) return;
  // k pairs streams by position: the first video line read after the marker goes with the first
  // input video, the second with the second. Other lines do not advance k, so an audio stream in
  // between does not shift the pairs. This holds only while the output lists its videos in input
  // order.
  std::size_t k = 0;
  for (auto line : text::log_lines(log.substr(pos + output_marker.size()))) {
    if (k >= video.size()) break;
    auto record = parse_video_stream_line(platform::trim_white_space_start(line));
    if (!record) continue;
    auto& entry = video[k++];
    if ((entry.codec == "vp8" || entry.codec == "vp9") && record->pixelFormat == "yuva420p")
      entry.pixelFormat = "yuva420p";
  }
}

// Microseconds are tried first: out_time_us=1500000 gives 1.5. When that value is missing or not
// readable as an unsigned number, the out_time timestamp is used.
std::optional<double> decoded_duration(std::string_view log) {
  if (auto us = last_progress_value(log, "out_time_us=")) {
    if (auto micros = text::parse_u64(*us)) return static_cast<double>(*micros) / 1000000.0;
  }
  if (auto t = last_progress_value(log, "out_time=")) return parse_ffmpeg_timestamp(*t);
  return std::nullopt;
}

// Searches from the end, because FFmpeg writes its size line when it finishes; an earlier match
// counts only if no later line can be read.
std::optional<std::uint64_t> decoded_audio_bytes(std::string_view log) {
  const auto lines = text::log_lines(log);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (auto bytes = parse_audio_size_line(*it)) return bytes;
  return std::nullopt;
}

// The first readable line wins, so with several inputs the answer belongs to the earliest one that
// states a duration.
std::optional<double> declared_duration(std::string_view log) {
  for (auto line : text::log_lines(log))
    if (auto seconds = parse_duration_line(line)) return seconds;
  return std::nullopt;
}

}  // namespace

std::optional<AudioStreamDetails> parse_audio_stream_line(std::string_view line) {
  const auto marker = line.find(audio_marker);
  if (marker == std::string_view::npos) return std::nullopt;
  const auto rest = platform::trim_white_space(line.substr(marker + audio_marker.size()));
  auto index = parse_stream_index(line, marker);
  if (!index) return std::nullopt;
  auto codec = parse_codec_token(rest);
  if (!codec) return std::nullopt;

  AudioStreamDetails details;
  details.streamIndex = std::move(*index);
  details.codec = std::move(*codec);
  std::vector<std::string_view> pieces;
  for (auto piece : text::split(rest, ',')) pieces.push_back(platform::trim_white_space(piece));
  // One piece supplies both fields, so the count and the layout text always agree. The text is
  // stored as written, although piece_channels lowers it for the lookup.
  for (auto piece : pieces) {
    if (auto channels = piece_channels(piece)) {
      details.channels = channels;
      details.channelLayout = std::string(piece);
      break;
    }
  }
  // The assignment is also the test: the loop stops at the first readable piece, and if there is
  // none the field stays absent.
  for (auto piece : pieces)
    if ((details.sampleRate = piece_sample_rate(piece))) break;
  for (auto piece : pieces)
    if ((details.sampleFormat = piece_sample_format(piece))) break;
  details.bitsPerRawSample = bits_per_raw_sample(rest);
  return details;
}

std::optional<std::uint64_t> parse_audio_size_line(std::string_view line) {
  constexpr std::string_view marker = "audio:";
  const auto pos = line.find(marker);
  if (pos == std::string_view::npos) return std::nullopt;
  auto token = text::first_ascii_word(line.substr(pos + marker.size()));
  if (!token) return std::nullopt;
  const auto t = platform::trim_white_space(*token);
  // For "audio:10336KiB" the digits and dots give 10336 and the remainder, lowered, is "kib":
  // 10336 * 1024 = 10584064 bytes.
  std::size_t split = 0;
  while (split < t.size() && (text::is_ascii_digit(t[split]) || t[split] == '.')) ++split;
  const auto number = text::parse_decimal(t.substr(0, split));
  const auto unit = text::ascii_lower(platform::trim_white_space(t.substr(split)));
  if (!number) return std::nullopt;
  for (const auto& u : size_units) {
    if (u.name != unit) continue;
    const double bytes = *number * u.factor;
    // 18446744073709551616 is 2^64, one more than uint64_t can hold. Larger sizes are refused;
    // exactly 2^64 is answered as UINT64_MAX, since casting it would be undefined behaviour.
    if (!std::isfinite(bytes) || bytes > 18446744073709551616.0) return std::nullopt;
    const double rounded = std::round(bytes);
    if (rounded >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(rounded);
  }
  return std::nullopt;
}

std::optional<double> parse_duration_line(std::string_view line) {
  constexpr std::string_view marker = "Duration:";
  const auto pos = line.find(marker);
  if (pos == std::string_view::npos) return std::nullopt;
  auto value = line.substr(pos + marker.size());
  // The time ends at the first comma: "Duration: 00:01:00.00, start: 0.0" leaves "00:01:00.00",
  // which is 60 seconds. Without a comma the rest of the line is taken.
  value = platform::trim_white_space(value.substr(0, value.find(',')));
  if (value == "N/A") return std::nullopt;
  return parse_ffmpeg_timestamp(value);
}

// Walks backwards piece by piece and stops at the newest usable value. The result is a view into
// log, so it must not outlive that text.
std::optional<std::string_view> last_progress_value(std::string_view log, std::string_view key) {
  std::size_t end = log.size();
  for (;;) {
    // At end 0, end - 1 would wrap to the largest size and search the whole text again, and the
    // loop would never finish; npos is used instead. A CR LF pair merely produces an empty piece.
    const auto sep = end == 0 ? std::string_view::npos : log.find_last_of("\r\n", end - 1);
    const std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    const auto piece = platform::trim_white_space(log.substr(start, end - start));
    // The key carries its '=', so "out_time=" does not match an "out_time_us=" piece.
    if (piece.starts_with(key)) {
      const auto value = piece.substr(key.size());
      if (!value.empty() && value != "N/A") return value;
    }
    if (sep == std::string_view::npos) return std::nullopt;
    end = sep;
  }
}

std::optional<double> parse_ffmpeg_timestamp(std::string_view t) {
  const auto fields = text::split(platform::trim_white_space(t), ':');
  if (fields.size() != 3) return std::nullopt;
  const auto hours = text::parse_u64(fields[0]);
  const auto minutes = text::parse_u64(fields[1]);
  const auto seconds = text::parse_decimal(fields[2]);
  if (!hours || !minutes || !seconds) return std::nullopt;
  // "01:02:03.5" gives 3600 + 120 + 3.5 = 3723.5. Hours have no upper bound of their own.
  if (*minutes >= 60 || *seconds < 0 || *seconds >= 60) return std::nullopt;
  return static_cast<double>(*hours) * 3600.0 + static_cast<double>(*minutes) * 60.0 + *seconds;
}

MediaProbeResult parse_ffmpeg_decode_log(std::string_view log, bool decode_succeeded) {
  MediaProbeResult r;
  bool in_input = false;
  for (auto raw : text::log_lines(log)) {
    const auto line = platform::trim_white_space_start(raw);
    if (apply_section_marker(line, in_input)) continue;
    // Stream lines outside an input section are skipped; those of the output section would
    // otherwise count the same streams twice.
    if (!in_input || !line.starts_with("Stream #")) continue;
    if (line.find(audio_marker) != std::string_view::npos) {
      // A line with the audio marker that cannot be read as audio is still offered to the video
      // parser below.
      if (auto audio = parse_audio_stream_line(line)) {
        r.audioStreamDetails.push_back(std::move(*audio));
        continue;
      }
    }
    if (auto video = parse_video_stream_line(line)) r.videoStreamDetails.push_back(std::move(*video));
  }
  if (decode_succeeded) correct_output_pixel_formats(log, r.videoStreamDetails);

  r.decodedDurationSeconds = decoded_duration(log);
  // The frame value can start with blanks, because last_progress_value trims the whole piece but
  // not the text after '='.
  if (auto frames = last_progress_value(log, "frame="))
    r.decodedVideoFrames = text::parse_u64(platform::trim_white_space(*frames));
  r.decodedAudioBytes = decoded_audio_bytes(log);

  // Codec names and counts are derived from the finished detail lists, so they cannot disagree
  // with them. Whatever adds or removes streams has to happen above.
  for (const auto& a : r.audioStreamDetails) r.audioCodecs.push_back(a.codec);
  for (const auto& v : r.videoStreamDetails) r.videoCodecs.push_back(v.codec);
  r.audioStreams = r.audioStreamDetails.size();
  r.videoStreams = r.videoStreamDetails.size();
  r.durationSeconds = declared_duration(log);
  r.decodeSucceeded = decode_succeeded;
  return r;
}

}  // namespace vxl::media
