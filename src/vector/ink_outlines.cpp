#include "vector/ink_outlines.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "vector/outline_walk.hpp"
#include "vector/region_merge.hpp"

namespace vxl::vector {

namespace {

// A run of pixels of one colour along a row: [x0, x1).
struct Run {
  std::uint32_t x0, x1;
  std::uint8_t ink;
};

// The runs of every row, rows one after the other; `row[y]` is the first run of row y.
struct Runs {
  std::vector<Run> all;
  std::vector<std::size_t> row;
};

// Eight bytes at `at`, unaligned.
std::uint64_t eight(const std::uint8_t* at) {
  std::uint64_t bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

constexpr std::uint64_t kAllInk = 0x0101010101010101;

Runs runs_of(std::span<const std::uint8_t> mask, std::uint32_t w, std::uint32_t h) {
  Runs runs;
  runs.row.reserve(std::size_t{h} + 1);
  for (std::uint32_t y = 0; y < h; ++y) {
    runs.row.push_back(runs.all.size());
    const std::uint8_t* line = mask.data() + std::size_t{y} * w;
    std::uint32_t start = 0, x = 1;
    while (x < w) {
      // Eight pixels of the run's colour at a time, then the first that differs.
      std::uint64_t same = line[start] ? kAllInk : 0;
      while (x + 8 <= w && eight(line + x) == same) x += 8;
      while (x < w && line[x] == line[start]) ++x;
      if (x == w) break;
      runs.all.push_back({start, x, line[start]});
      start = x++;
    }
    runs.all.push_back({start, w, line[start]});
  }
  runs.row.push_back(runs.all.size());
  return runs;
}

// Neighbouring runs of one row that came to have one colour become one run.
void join_equal_runs(Runs& runs) {
  std::size_t out = 0;
  std::size_t rows = runs.row.size() - 1;
  for (std::size_t y = 0; y < rows; ++y) {
    std::size_t first = runs.row[y], end = runs.row[y + 1];
    runs.row[y] = out;
    for (std::size_t r = first; r < end; ++r) {
      if (out > runs.row[y] && runs.all[out - 1].ink == runs.all[r].ink) {
        runs.all[out - 1].x1 = runs.all[r].x1;
      } else {
        runs.all[out++] = runs.all[r];
      }
    }
  }
  runs.row[rows] = out;
  runs.all.resize(out);
}

// Calls `touch(a, b)` for every two runs that share a pixel side: neighbours along a row, and
// runs of two rows that overlap.
template <typename Touch>
void each_touching(const Runs& runs, Touch&& touch) {
  std::size_t rows = runs.row.size() - 1;
  for (std::size_t y = 0; y < rows; ++y) {
    for (std::size_t r = runs.row[y] + 1; r < runs.row[y + 1]; ++r) touch(r - 1, r);
    if (y == 0) continue;
    std::size_t a = runs.row[y - 1], a_end = runs.row[y], b = runs.row[y], b_end = runs.row[y + 1];
    while (a < a_end && b < b_end) {
      touch(a, b);
      if (runs.all[a].x1 < runs.all[b].x1) {
        ++a;
      } else if (runs.all[b].x1 < runs.all[a].x1) {
        ++b;
      } else {
        ++a;
        ++b;
      }
    }
  }
}

// Areas of one colour: the area of every run, areas numbered in the order their first
// pixel comes (the root of a tree is its smallest run, which holds that pixel).
// With `ink_diagonally`, ink pixels that touch only at a corner are of one area too.
std::vector<std::uint32_t> areas_of(const Runs& runs, std::uint32_t& count, bool ink_diagonally) {
  std::vector<std::uint32_t> parent(runs.all.size());
  for (std::uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
  auto join = [&](std::size_t a, std::size_t b) {
    auto ra = find(parent, static_cast<std::uint32_t>(a)), rb = find(parent, static_cast<std::uint32_t>(b));
    if (ra < rb)
      parent[rb] = ra;
    else if (rb < ra)
      parent[ra] = rb;
  };
  each_touching(runs, [&](std::size_t a, std::size_t b) {
    if (runs.all[a].ink == runs.all[b].ink) join(a, b);
  });
  for (std::size_t y = 1; ink_diagonally && y + 1 < runs.row.size(); ++y) {
    // The run above each end of an ink run, when it is ink that ends (or starts) just there.
    std::size_t a = runs.row[y - 1], a_end = runs.row[y];
    std::uint32_t width = runs.all[a_end - 1].x1;
    for (std::size_t b = runs.row[y]; b < runs.row[y + 1]; ++b) {
      const auto& run = runs.all[b];
      if (!run.ink) continue;
      if (run.x0 > 0) {
        while (runs.all[a].x1 <= run.x0 - 1) ++a;
        if (runs.all[a].ink && runs.all[a].x1 == run.x0) join(a, b);
      }
      if (run.x1 < width) {
        while (runs.all[a].x1 <= run.x1) ++a;
        if (runs.all[a].ink && runs.all[a].x0 == run.x1) join(a, b);
      }
    }
  }
  count = 0;
  std::vector<std::uint32_t> number(parent.size());
  for (std::uint32_t i = 0; i < parent.size(); ++i) {
    auto root = find(parent, i);
    // A root comes before every other run of its tree, so it is numbered first.
    number[i] = root == i ? count++ : number[root];
  }
  return number;
}

}  // namespace

std::vector<std::vector<Loop>> ink_outlines(const Image& image, std::uint64_t speckle_area,
                                            std::vector<std::uint8_t>* reusable) {
  const std::uint32_t w = image.width, h = image.height;
  const std::size_t n = std::size_t{w} * h, visited_words = (n + 63) / 64;
  // A byte per pixel (1: ink) and a bit per pixel for the north sides already followed, in the
  // image's own memory when it was given up: each pixel's byte is written after its four were read.
  std::unique_ptr<std::uint8_t[]> own_mask;
  std::unique_ptr<std::uint64_t[]> own_visited;
  std::uint8_t* mask = nullptr;
  std::uint64_t* visited = nullptr;
  std::size_t visited_offset = (n + 7) / 8 * 8;
  if (reusable && reusable->size() >= visited_offset + visited_words * 8) {
    mask = reusable->data();
    static_assert(alignof(std::max_align_t) >= alignof(std::uint64_t));
    visited = std::launder(reinterpret_cast<std::uint64_t*>(reusable->data() + visited_offset));
  } else {
    own_mask = std::make_unique_for_overwrite<std::uint8_t[]>(n);
    own_visited = std::make_unique_for_overwrite<std::uint64_t[]>(visited_words);
    mask = own_mask.get();
    visited = own_visited.get();
  }
  const std::uint8_t* rgba = image.rgba.data();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = rgba + i * 4;
    // Lightness 0.299 R + 0.587 G + 0.114 B over white, in thousandths and times the opacity.
    std::uint32_t a = p[3];
    std::uint32_t lightness = (299u * p[0] + 587u * p[1] + 114u * p[2]) * a + 255000u * (255u - a);
    mask[i] = lightness < 128000u * 255u ? 1 : 0;
  }
  std::span<std::uint8_t> pixels(mask, n);
  Runs runs = runs_of(pixels, w, h);
  std::uint32_t count = 0;
  auto area_of = areas_of(runs, count, true);

  // Specks of either colour take the colour around them.
  std::vector<Region> regions(count);
  for (std::size_t r = 0; r < runs.all.size(); ++r) {
    auto& region = regions[area_of[r]];
    region.area += runs.all[r].x1 - runs.all[r].x0;
    region.hidden = !runs.all[r].ink;
  }
  if (std::any_of(regions.begin(), regions.end(), [&](const Region& r) { return r.area < speckle_area; })) {
    // Only small regions look for a neighbour to merge into, and what they become part of is
    // small too until it is not: the borders of the others are never looked at.
    std::vector<std::uint64_t> edges;
    auto small = [&](std::uint32_t region) { return regions[region].area < speckle_area; };
    each_touching(runs, [&](std::size_t a, std::size_t b) {
      auto ra = area_of[a], rb = area_of[b];
      if (ra == rb || !(small(ra) || small(rb))) return;
      auto edge = region_edge(ra, rb);
      if (edges.empty() || edges.back() != edge) edges.push_back(edge);
    });
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<bool> was_hidden(count);
    for (std::uint32_t i = 0; i < count; ++i) was_hidden[i] = regions[i].hidden;
    auto parent = merge_regions(regions, edges, speckle_area, 0, false);
    bool changed = false;
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t r = runs.row[y]; r < runs.row[y + 1]; ++r) {
        auto& run = runs.all[r];
        bool hidden = regions[find(parent, area_of[r])].hidden;
        if (hidden == was_hidden[area_of[r]]) continue;
        run.ink = hidden ? 0 : 1;
        std::memset(mask + y * w + run.x0, run.ink, run.x1 - run.x0);
        changed = true;
      }
    }
    if (changed) {
      join_equal_runs(runs);
      area_of = areas_of(runs, count, true);
    }
  }

  // Every outline has a north side of an ink pixel, with paper above: each is followed from
  // the first such side not yet visited.
  std::fill_n(visited, visited_words, 0);
  auto ink_at = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < w && y < h && mask[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
  };
  std::vector<std::vector<Loop>> shapes(count);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::size_t r = runs.row[y]; r < runs.row[y + 1]; ++r) {
      const auto& run = runs.all[r];
      if (!run.ink) continue;
      for (std::uint32_t x = run.x0; x < run.x1; ++x) {
        std::size_t at = std::size_t{y} * w + x;
        // Under ink: no north side of these pixels is on an outline.
        while (y > 0 && x + 8 <= run.x1 && eight(mask + at - w) == kAllInk) {
          x += 8;
          at += 8;
        }
        if (x == run.x1) break;
        if ((y > 0 && mask[at - w]) || (visited[at / 64] >> (at % 64) & 1)) continue;
        auto loop = follow_outline(x, y, 3, ink_at, [&](std::int64_t px, std::int64_t py, int side) {
          if (side != 3) return;
          std::size_t here = static_cast<std::size_t>(py) * w + static_cast<std::size_t>(px);
          visited[here / 64] |= std::uint64_t{1} << (here % 64);
        });
        shapes[area_of[r]].push_back(std::move(loop));
      }
    }
  }
  return shapes;
}

}  // namespace vxl::vector
