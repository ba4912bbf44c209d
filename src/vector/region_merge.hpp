#pragma once
// Regions of one colour found by a tracer, and the merging of small regions (and, in colour,
// of close colours) into their closest neighbour, smallest first, until nothing changes.
#include <array>
#include <cstdint>
#include <vector>

namespace vxl::vector {

struct Region {
  std::uint64_t area = 0;
  std::array<std::uint64_t, 3> sum{};
  bool hidden = false;  // transparent (colour) or paper (black-and-white): never drawn
  std::array<double, 3> mean() const {
    return {static_cast<double>(sum[0]) / area, static_cast<double>(sum[1]) / area, static_cast<double>(sum[2]) / area};
  }
};

// The root of `i` in a forest of parents, halving the path on the way.
std::uint32_t find(std::vector<std::uint32_t>& parent, std::uint32_t i);

// An edge between two touching regions: (smaller id << 32) | larger id.
inline std::uint64_t region_edge(std::uint32_t a, std::uint32_t b) {
  return a < b ? (std::uint64_t{a} << 32) | b : (std::uint64_t{b} << 32) | a;
}

// Merges regions smaller than `speckle_area` into their closest neighbour (by mean colour with
// `by_colour`, else the largest), and with `by_colour` also neighbours closer than
// `layer_difference`; `edges` (sorted, without repeats) says which regions touch. The merged
// regions' areas and sums are added up; the answer is the forest: `find` gives each region the
// one it became part of.
std::vector<std::uint32_t> merge_regions(std::vector<Region>& regions, const std::vector<std::uint64_t>& edges,
                                         std::uint64_t speckle_area, double layer_difference, bool by_colour);

}  // namespace vxl::vector
