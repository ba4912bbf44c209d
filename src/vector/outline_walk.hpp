#pragma once
// One outline followed along pixel edges, the area's pixels on the left. At a vertex where two
// pixels of the area touch only diagonally the outline turns left, so areas stay 4-connected
// and outlines never cross.
#include <cstdint>

#include "vector/trace_curves.hpp"

namespace vxl::vector {

// Sides of a pixel, and directions: 0 east, 1 south, 2 west, 3 north (y grows downwards).
inline constexpr int kDx[4] = {1, 0, -1, 0};
inline constexpr int kDy[4] = {0, 1, 0, -1};

// From side `start` of pixel (x, y), which must be inside with its neighbour across that side
// outside. `inside(x, y)` says whether a pixel is in the area (false beyond the image);
// `visit(x, y, side)` hears of every pixel side on the outline.
template <typename Inside, typename Visit>
Loop follow_outline(std::int64_t x, std::int64_t y, int start, Inside&& inside, Visit&& visit) {
  Loop loop;
  std::int64_t px = x, py = y;
  int side = start;
  do {
    visit(px, py, side);
    int d = (side + 3) % 4;
    // The edge's end vertex.
    std::int64_t vx = px + (side == 0 || side == 1 ? 1 : 0), vy = py + (side == 1 || side == 2 ? 1 : 0);
    std::int64_t ax = px + kDx[d], ay = py + kDy[d];
    int right = (d + 1) % 4;
    if (!inside(ax, ay)) {
      side = d;  // turn left around the same pixel
      loop.corners.push_back({static_cast<std::int32_t>(vx), static_cast<std::int32_t>(vy)});
    } else if (inside(ax + kDx[right], ay + kDy[right])) {
      px = ax + kDx[right];
      py = ay + kDy[right];
      side = (right + 1) % 4;  // turn right onto the pixel ahead on the right
      loop.corners.push_back({static_cast<std::int32_t>(vx), static_cast<std::int32_t>(vy)});
    } else {
      px = ax;
      py = ay;
    }
  } while (!(px == x && py == y && side == start));
  loop.area2 = twice_area(loop.corners);
  return loop;
}

}  // namespace vxl::vector
