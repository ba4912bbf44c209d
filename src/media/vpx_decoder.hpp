#pragma once
// Which VP8/VP9 streams of a WebM or Matroska source need the libvpx decoder: FFmpeg's native
// VP8/VP9 decoders drop the alpha plane that the container declares with "alpha_mode 1", so
// such streams get "-c:<n> libvpx" or "-c:<n> libvpx-vp9" in front of their "-i".
#include <string>
#include <string_view>
#include <vector>

namespace vxl::media {

struct DecoderOverride {
  std::string option;   // "-c:0"
  std::string decoder;  // "libvpx" or "libvpx-vp9"
  bool operator==(const DecoderOverride&) const = default;
};

// Reads FFmpeg's description of a source (its "source headers"); only streams of input 0 count.
// Never fails: text that describes no qualifying stream gives an empty list.
std::vector<DecoderOverride> vpx_decoder_args(std::string_view header_text);

}  // namespace vxl::media
