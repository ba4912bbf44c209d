// The raster decoders on arbitrary bytes: the first byte picks PNG, JPEG or WebP, the rest is
// the file. A decode answers pixels within the budget or one sentence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vector/raster_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const kinds[] = {"png", "jpg", "webp"};
  auto image = vxl::vector::decode_image_bytes(std::span(data + 1, size - 1), kinds[data[0] % 3]);
  if (image && image->rgba.size() != std::size_t{image->width} * image->height * 4) std::abort();
  return 0;
}
