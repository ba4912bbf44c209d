/*
 * Serialises a probe record as one JSON object on a single line. media_probe_result_to_json drives
 * a Writer that appends to one string; the write overloads add one object per stream, and
 * write_list puts these into arrays. The Writer does not check nesting, so callers must follow
 * each key with exactly one value and match each open with a close.
 */
#include "media/probe_result.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include "media/text.hpp"
#include "platform/utf8.hpp"

namespace vxl::media {
namespace {

// A tiny writer instead of a JSON library: the front end relies on the key order, on null for
// every absent value and on the float form, which a general-purpose writer does not promise.
class Writer {
 public:
  // A single flag serves all nesting levels. open sets it so that the first key gets no comma;
  // close clears it, so the next key of the enclosing object does get one.
  void open() { out_ += '{', first_ = true; }
  void close() { out_ += '}', first_ = false; }

  void key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    string(name);
    out_ += ':';
  }

  void string(std::string_view s) {
    // Invalid UTF-8 is replaced first, since JSON text has to be valid Unicode. Characters beyond
    // ASCII are then written unescaped.
    const auto valid = platform::decode_utf8_lossy(s);
    out_ += '"';
    for (char c : valid) {
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20)
            out_ += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
          else
            out_ += c;
      }
    }
    out_ += '"';
  }

  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void unsigned_number(std::uint64_t v) { out_ += fmt::to_string(v); }

  void real(double v) {
    // JSON has no form for infinity or NaN, so these become null.
    if (!std::isfinite(v)) return null();
    char buffer[32];
    // to_chars writes the shortest text that reads back as the same double, whatever the locale,
    // and adds no terminating zero; hence the view with an explicit length.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string_view written(buffer, ec == std::errc() ? end - buffer : 0);
    out_ += written;
    // Keeps whole numbers recognisable as floats: 60 is written as "60" and becomes "60.0". Text
    // with an exponent, such as "1e+22", stays as it is.
    if (written.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  }

  template <typename T>
  void optional(const std::optional<T>& v) {
    if (!v) return null();
    // if constexpr compiles only the branch that fits T; what is neither string nor floating point
    // is written as an unsigned integer, so a signed type must not be passed.
    if constexpr (std::is_same_v<T, std::string>)
      string(*v);
    else if constexpr (std::is_floating_point_v<T>)
      real(*v);
    else
      unsigned_number(*v);
  }

  void strings(const std::vector<std::string>& list) {
    out_ += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) out_ += ',';
      string(list[i]);
    }
    out_ += ']';
  }

  // Called before element i is written: it puts a comma in front of each element except the first.
  void after_element(std::size_t i) {
    if (i) out_ += ',';
  }
  void raw(char c) { out_ += c; }
  // Moves the text out, so the Writer is finished after this call.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool first_ = true;
};

void write(Writer& w, const AudioStreamDetails& a) {
  w.open();
  w.key("streamIndex"), w.string(a.streamIndex);
  w.key("codec"), w.string(a.codec);
  w.key("sampleRate"), w.optional(a.sampleRate);
  w.key("channels"), w.optional(a.channels);
  w.key("channelLayout"), w.optional(a.channelLayout);
  w.key("sampleFormat"), w.optional(a.sampleFormat);
  w.key("bitsPerRawSample"), w.optional(a.bitsPerRawSample);
  w.close();
}

void write(Writer& w, const VideoStreamDetails& v) {
  w.open();
  w.key("streamIndex"), w.string(v.streamIndex);
  w.key("codec"), w.string(v.codec);
  w.key("pixelFormat"), w.optional(v.pixelFormat);
  w.key("width"), w.optional(v.width);
  w.key("height"), w.optional(v.height);
  w.key("frameRate"), w.optional(v.frameRate);
  w.key("sampleAspectRatio"), w.optional(v.sampleAspectRatio);
  w.key("displayAspectRatio"), w.optional(v.displayAspectRatio);
  w.key("aspectMetadataState"), w.string(aspect_metadata_state_name(v.aspectMetadataState));
  w.close();
}

template <typename T>
void write_list(Writer& w, const std::vector<T>& list) {
  w.raw('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    w.after_element(i);
    // Overload resolution on the element type selects the audio or the video form.
    write(w, list[i]);
  }
  w.raw(']');
}

}  // namespace

const char* aspect_metadata_state_name(AspectMetadataState state) {
  switch (state) {
    case AspectMetadataState::explicit_: return "explicit";
    case AspectMetadataState::invalid: return "invalid";
    // absent leaves the switch and shares the final return, which also answers for a value outside
    // the enumerators.
    case AspectMetadataState::absent: break;
  }
  return "absent";
}

std::string media_probe_result_to_json(MediaProbeResult r) {
  Writer w;
  w.open();
  // The order of these calls is the key order of the output, so moving a line changes what the
  // front end receives.
  w.key("audioStreams"), w.unsigned_number(r.audioStreams);
  w.key("videoStreams"), w.unsigned_number(r.videoStreams);
  w.key("audioCodecs"), w.strings(r.audioCodecs);
  w.key("videoCodecs"), w.strings(r.videoCodecs);
  w.key("audioStreamDetails"), write_list(w, r.audioStreamDetails);
  w.key("videoStreamDetails"), write_list(w, r.videoStreamDetails);
  w.key("durationSeconds"), w.optional(r.durationSeconds);
  w.key("decodedDurationSeconds"), w.optional(r.decodedDurationSeconds);
  w.key("decodedVideoFrames"), w.optional(r.decodedVideoFrames);
  w.key("decodedAudioBytes"), w.optional(r.decodedAudioBytes);
  w.key("decodeSucceeded"), w.boolean(r.decodeSucceeded);
  w.close();
  return w.take();
}

}  // namespace vxl::media
