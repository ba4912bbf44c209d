// libFuzzer target: any bytes through the animated-WebP chunk walk. A layout it answers must
// keep the limits the preservation relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "animated_image/webp_animation.hpp"
#include "platform/result.hpp"

using namespace vxl::animated_image;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result =
      validate_animated_webp_bytes(size, [&](std::uint64_t offset, std::span<std::uint8_t> out) -> vxl::Result<void> {
        if (offset > size || out.size() > size - offset) return std::unexpected(std::string("short read"));
        std::memcpy(out.data(), data + offset, out.size());
        return {};
      });
  if (result && *result) {
    const auto& layout = **result;
    if (layout.delays.empty() || layout.delays.size() > kFrameLimit) std::abort();
    for (auto delay : layout.delays) {
      if (delay < 1 || delay > 16'777'215) std::abort();
    }
    if (layout.width < 1 || layout.width > 16'777'216 || layout.height < 1 || layout.height > 16'777'216) std::abort();
  }
  return 0;
}
