#pragma once
// Black-and-white tracing's shapes, found on runs of ink and paper along the rows rather than
// pixel by pixel: ink is every pixel whose lightness over white is below the middle. Areas of
// ink (pixels that touch at a side or at a corner, so that a stroke one pixel wide along a
// diagonal is one area) and of paper (pixels that touch at a side) smaller than the speckle
// area take the colour around them, smallest first, as `merge_regions` has it. Each area of ink
// that is left is one shape: its outlines and those of its holes are followed along the pixel
// edges (follow_outline), so pixels touching only at a corner get outlines of their own and
// outlines never cross.
#include <cstdint>
#include <vector>

#include "vector/raster_image.hpp"
#include "vector/trace_curves.hpp"

namespace vxl::vector {

// The outlines of every shape, shapes in the order of their first pixel. With `reusable` (the
// image's own pixel memory, which the caller gave up) the per-pixel work is done in it.
std::vector<std::vector<Loop>> ink_outlines(const Image& image, std::uint64_t speckle_area,
                                            std::vector<std::uint8_t>* reusable);

}  // namespace vxl::vector
