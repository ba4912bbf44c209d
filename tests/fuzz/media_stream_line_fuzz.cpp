// libFuzzer target: one stream header line, as the decode-log parser hands it over, through the
// video and audio line readers and the header-text readers of the transparency rewrites.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/avif_args.hpp"
#include "media/decode_log.hpp"
#include "media/stream_line.hpp"
#include "media/vpx_decoder.hpp"

using namespace vxl::media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto v = parse_video_stream_line(line)) {
    if (v->codec.empty() || v->streamIndex.empty()) std::abort();
    if (v->width.has_value() != v->height.has_value() || v->width == 0u || v->height == 0u) std::abort();
    if (v->frameRate && !(*v->frameRate > 0)) std::abort();
    const bool ratios = v->sampleAspectRatio && v->displayAspectRatio;
    if ((v->aspectMetadataState == AspectMetadataState::explicit_) != ratios) std::abort();
    if (!ratios && (v->sampleAspectRatio || v->displayAspectRatio)) std::abort();
  }
  if (auto a = parse_audio_stream_line(line)) {
    if (a->channels.has_value() != a->channelLayout.has_value() || a->channels == 0u) std::abort();
    if (a->sampleRate == 0u) std::abort();
  }
  (void)video_stream_pixel_format(line);
  (void)vpx_decoder_args(line);
  (void)rewrite_avif_alpha_args({"-i", "in.avif", "-vf", "x", "out.avif"}, line);
  return 0;
}
