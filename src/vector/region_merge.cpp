/*
 * Joins touching regions in passes over a union-find forest. Each pass rebuilds the neighbour
 * pairs from the edges through find, orders the current roots by area and lets each root join at
 * most one neighbour, whose area and colour sums then take in its own. The passes share the parent
 * array and the regions, which are changed in place, so afterwards only the entries of roots hold
 * full totals.
 */
#include "vector/region_merge.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vxl::vector {

namespace {

constexpr std::uint32_t kNoRegion = UINT32_MAX;

// The largest difference over the three channels, not their sum: means of (10, 20, 30) and (13,
// 20, 25) are 5 apart.
double colour_distance(const Region& a, const Region& b) {
  auto ma = a.mean(), mb = b.mean();
  double d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(ma[c] - mb[c]));
  return d;
}

}  // namespace

std::uint32_t find(std::vector<std::uint32_t>& parent, std::uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

std::vector<std::uint32_t> merge_regions(std::vector<Region>& regions, const std::vector<std::uint64_t>& edges,
                                         std::uint64_t speckle_area, double layer_difference, bool by_colour) {
  auto count = static_cast<std::uint32_t>(regions.size());
  std::vector<std::uint32_t> parent(count);
  std::iota(parent.begin(), parent.end(), 0u);
  // Without colours only small regions merge: with none, nothing does.
  if (!by_colour &&
      std::none_of(regions.begin(), regions.end(), [&](const Region& r) { return r.area < speckle_area; }))
    return parent;
  for (int pass = 0; pass < 64; ++pass) {
    // Neighbours of each current region.
    std::vector<std::uint64_t> pairs;
    pairs.reserve(edges.size() * 2);
    for (auto e : edges) {
      auto a = find(parent, static_cast<std::uint32_t>(e >> 32)), b = find(parent, static_cast<std::uint32_t>(e));
      if (a == b) continue;
      // Stored both ways round, so that after sorting the neighbours of a region stand in one run,
      // whichever id was smaller.
      pairs.push_back((std::uint64_t{a} << 32) | b);
      pairs.push_back((std::uint64_t{b} << 32) | a);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<std::uint32_t> roots;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (parent[i] == i) roots.push_back(i);
    }
    std::stable_sort(roots.begin(), roots.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return regions[a].area < regions[b].area; });
    bool merged = false;
    for (auto r : roots) {
      if (parent[r] != r) continue;
      Region& region = regions[r];
      if (by_colour && region.hidden) continue;
      bool small = region.area < speckle_area;
      // 0 is the lowest possible low half, so this lands on the first pair of r.
      auto first = std::lower_bound(pairs.begin(), pairs.end(), std::uint64_t{r} << 32);
      std::uint32_t best = kNoRegion;
      double best_distance = 0;
      for (auto it = first; it != pairs.end() && (*it >> 32) == r; ++it) {
        // Looked up again, since the neighbour may have joined another region earlier in this
        // pass.
        auto n = find(parent, static_cast<std::uint32_t>(*it));
        if (n == r || (by_colour && regions[n].hidden)) continue;
        double d = by_colour ? colour_distance(region, regions[n]) : 0.0;
        // At equal distance the larger neighbour wins; without colours each distance is 0, so area
        // alone decides.
        if (best == kNoRegion || d < best_distance || (d == best_distance && regions[n].area > regions[best].area)) {
          best = n;
          best_distance = d;
        }
      }
      if (best == kNoRegion) continue;
      if (!small && !(by_colour && best_distance < layer_difference)) continue;
      Region& into = regions[best];
      into.area += region.area;
      for (int c = 0; c < 3; ++c) into.sum[c] += region.sum[c];
      // best is a root other than r, so this link cannot close a cycle.
      parent[r] = best;
      merged = true;
    }
    if (!merged) break;
  }
  return parent;
}

}  // namespace vxl::vector
