/*
 * Walks the log line by line as a small state machine: in_input says whether the line belongs to
 * an input's description, and pending holds one VP8/VP9 stream until its alpha_mode line arrives.
 * A value of 1 moves pending into the result, while a new stream of input 0 or a new section drops
 * it, so a stream without that line adds nothing.
 */
#include "media/vpx_decoder.hpp"

#include <optional>

#include "media/text.hpp"
#include "platform/utf8.hpp"

namespace vxl::media {

std::vector<DecoderOverride> vpx_decoder_args(std::string_view header_text) {
  constexpr std::string_view input0_stream = "Stream #0:";
  std::vector<DecoderOverride> overrides;
  std::optional<DecoderOverride> pending;  // a VP8/VP9 stream still waiting for its alpha_mode
  bool in_input = false;
  for (auto raw : text::log_lines(header_text)) {
    const auto line = platform::trim_white_space(raw);
    if (line.starts_with("Input #")) {
      pending.reset(), in_input = true;
      continue;
    }
    if (line.starts_with("Output #") || line.starts_with("Stream mapping:")) {
      pending.reset(), in_input = false;
      continue;
    }
    if (!in_input) continue;
    if (line.starts_with(input0_stream)) {
      // Each stream line of input 0 drops the candidate first, even an audio one, so that its
      // metadata can't be credited to the video stream before it.
      pending.reset();
      auto after = line.substr(input0_stream.size());
      std::size_t digits = 0;
      while (digits < after.size() && text::is_ascii_digit(after[digits])) ++digits;
      const auto index = after.substr(0, digits);
      const auto video = line.find(": Video:");
      if (video == std::string_view::npos) continue;
      const auto words = text::white_space_words(line.substr(video + 8));
      if (words.empty()) continue;
      // "Stream #0:1: Video: vp9, yuv420p" gives index "1" and the first word "vp9,"; without its
      // comma it matches, and pending becomes "-c:1" with "libvpx-vp9".
      auto codec = words.front();
      while (codec.ends_with(',')) codec.remove_suffix(1);
      const char* decoder = codec == "vp8" ? "libvpx" : codec == "vp9" ? "libvpx-vp9" : nullptr;
      if (!decoder || index.empty()) continue;
      pending = DecoderOverride{"-c:" + std::string(index), decoder};
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const auto key = platform::trim_white_space(line.substr(0, colon));
    const auto value = platform::trim_white_space(line.substr(colon + 1));
    if (pending && text::iequals_ascii(key, "alpha_mode") && value == "1") {
      overrides.push_back(std::move(*pending));
      pending.reset();
    }
  }
  return overrides;
}

}  // namespace vxl::media
