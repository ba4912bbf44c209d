#pragma once
// What is known about the streams of one media file after FFmpeg has read it. The decode-log
// parser fills these records; the media probe answers them to the front end as JSON. Plain
// values only: they own their texts and lists and are moved, not shared.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vxl::media {

// "explicit" is a C++ keyword, hence the trailing underscore; the JSON name is "explicit".
enum class AspectMetadataState { absent, explicit_, invalid };

struct AudioStreamDetails {
  std::string streamIndex;  // "0:1": input and stream number, ASCII digits and colons
  std::string codec;
  std::optional<std::uint32_t> sampleRate;   // hertz
  std::optional<std::uint16_t> channels;     // never 0; present exactly with channelLayout
  std::optional<std::string> channelLayout;  // as the line wrote it: "stereo", "5.1(side)", "2 channels"
  std::optional<std::string> sampleFormat;
  std::optional<std::uint32_t> bitsPerRawSample;
};

struct VideoStreamDetails {
  std::string streamIndex;
  std::string codec;
  std::optional<std::string> pixelFormat;
  std::optional<std::uint32_t> width;  // width and height are both present or both absent
  std::optional<std::uint32_t> height;
  std::optional<double> frameRate;                // only values above 0
  std::optional<std::string> sampleAspectRatio;   // as written ("64:45"), only when explicit
  std::optional<std::string> displayAspectRatio;  // as written ("16:9"), only when explicit
  AspectMetadataState aspectMetadataState = AspectMetadataState::absent;
};

struct MediaProbeResult {
  std::uint64_t audioStreams = 0;
  std::uint64_t videoStreams = 0;
  std::vector<std::string> audioCodecs;
  std::vector<std::string> videoCodecs;
  std::vector<AudioStreamDetails> audioStreamDetails;
  std::vector<VideoStreamDetails> videoStreamDetails;
  std::optional<double> durationSeconds;
  std::optional<double> decodedDurationSeconds;
  std::optional<std::uint64_t> decodedVideoFrames;
  std::optional<std::uint64_t> decodedAudioBytes;
  bool decodeSucceeded = false;
};

const char* aspect_metadata_state_name(AspectMetadataState state);

// Compact JSON text, keys in declaration order, every key written (null for an absent value or
// a float that is not finite), floats in their shortest round-trip form with a fraction or an
// exponent (25.0, 29.97). Texts that are not valid UTF-8 are written with U+FFFD in place of the
// invalid bytes, so the answer is always valid JSON.
std::string media_probe_result_to_json(MediaProbeResult record);

}  // namespace vxl::media
