#include "vector/tracer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "vector/ink_outlines.hpp"
#include "vector/outline_walk.hpp"
#include "vector/region_merge.hpp"
#include "vector/trace_curves.hpp"
#include "platform/result.hpp"

namespace vxl::vector {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// ---- Regions -------------------------------------------------------------------------------

// An allocator whose `resize` leaves new elements uninitialised, for per-pixel buffers that are
// written in full before they are read: zeroing megabytes first costs as much as filling them.
template <typename T>
struct Uninitialised : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = Uninitialised<U>;
  };
  Uninitialised() = default;
  template <typename U>
  Uninitialised(const Uninitialised<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using PixelBuffer = std::vector<T, Uninitialised<T>>;

struct Labels {
  std::uint32_t width = 0, height = 0;
  PixelBuffer<std::uint32_t> of;  // region per pixel
  std::vector<Region> regions;
  bool any_hidden = false;
};

// 4-connected areas of equal key; areas keyed `hidden_key` are never drawn, and their colour is
// summed only `with_colour`. The key is as narrow as the mode allows: on a page-sized image
// every byte per pixel is megabytes touched.
//
// Two passes over the rows: each run of equal keys along a row takes one provisional label,
// joined to the labels of the equal-keyed runs it touches above; then every pixel gets its
// area's number, areas numbered in the order their first pixel comes.
template <typename Key>
Labels connected_areas(const Image& image, const PixelBuffer<Key>& key, Key hidden_key, bool with_colour) {
  Labels labels;
  const std::uint32_t w = image.width, h = image.height;
  labels.width = w;
  labels.height = h;
  std::size_t n = std::size_t{w} * h;
  // Every pixel is written in the first pass.
  labels.of.resize(n);
  // The forest of provisional labels; a root is the smallest label of its area, which is the
  // run holding the area's first pixel. One label per run: counted first, so that the forest
  // is never copied as it grows.
  std::size_t runs = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const Key* row = key.data() + std::size_t{y} * w;
    runs += 1;
    for (std::uint32_t x = 1; x < w; ++x) runs += row[x] != row[x - 1];
  }
  std::vector<std::uint32_t> parent;
  parent.reserve(runs);
  // As many areas at most; memory reserved and never used is never touched either.
  labels.regions.reserve(runs);
  auto join = [&](std::uint32_t a, std::uint32_t b) {
    a = find(parent, a);
    b = find(parent, b);
    if (a < b)
      parent[b] = a;
    else if (b < a)
      parent[a] = b;
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    std::size_t row = std::size_t{y} * w;
    std::uint32_t label = 0, joined_above = kNone;
    for (std::uint32_t x = 0; x < w; ++x) {
      std::size_t p = row + x;
      if (x == 0 || key[p - 1] != key[p]) {
        label = static_cast<std::uint32_t>(parent.size());
        parent.push_back(label);
        joined_above = kNone;
      }
      if (y > 0 && key[p - w] == key[p] && labels.of[p - w] != joined_above) {
        joined_above = labels.of[p - w];
        join(label, joined_above);
      }
      labels.of[p] = label;
    }
  }
  std::vector<std::uint32_t> number(parent.size(), kNone);
  for (std::size_t p = 0; p < n; ++p) {
    auto root = find(parent, labels.of[p]);
    if (number[root] == kNone) {
      number[root] = static_cast<std::uint32_t>(labels.regions.size());
      Region region;
      region.hidden = key[p] == hidden_key;
      labels.any_hidden = labels.any_hidden || region.hidden;
      labels.regions.push_back(region);
    }
    auto id = number[root];
    labels.of[p] = id;
    Region& region = labels.regions[id];
    ++region.area;
    if (!with_colour) continue;
    const auto* px = image.rgba.data() + p * 4;
    for (int c = 0; c < 3; ++c) region.sum[c] += px[c];
  }
  return labels;
}

// Merges small regions (and, with `by_colour`, close colours) into their closest neighbour;
// then every pixel carries its final region.
void merge_pixel_regions(Labels& labels, std::uint64_t speckle_area, double layer_difference, bool by_colour) {
  // Along a row, a border between two regions repeats the same pair pixel after pixel: only
  // a change of pair is kept, which leaves far fewer to sort.
  std::vector<std::uint64_t> edges;
  constexpr std::uint64_t kNoEdge = UINT64_MAX;
  for (std::uint32_t y = 0; y < labels.height; ++y) {
    std::uint64_t last_right = kNoEdge, last_below = kNoEdge;
    for (std::uint32_t x = 0; x < labels.width; ++x) {
      std::size_t p = std::size_t{y} * labels.width + x;
      auto a = labels.of[p];
      if (x + 1 < labels.width && labels.of[p + 1] != a) {
        auto b = labels.of[p + 1];
        auto edge = region_edge(a, b);
        if (edge != last_right) edges.push_back(edge);
        last_right = edge;
      }
      if (y + 1 < labels.height && labels.of[p + labels.width] != a) {
        auto b = labels.of[p + labels.width];
        auto edge = region_edge(a, b);
        if (edge != last_below) edges.push_back(edge);
        last_below = edge;
      }
    }
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

  auto parent = merge_regions(labels.regions, edges, speckle_area, layer_difference, by_colour);
  for (auto& l : labels.of) l = find(parent, l);
}

Labels colour_regions(const Image& image, const TraceOptions& o) {
  std::size_t n = std::size_t{image.width} * image.height;
  PixelBuffer<std::uint32_t> key(n);
  int shift = 8 - std::clamp(o.color_precision, 1, 8);
  for (std::size_t i = 0; i < n; ++i) {
    const auto* p = image.rgba.data() + i * 4;
    if (p[3] < 128) {
      key[i] = kNone;  // transparent; no colour key reaches this value
    } else {
      key[i] = (std::uint32_t{p[0]} >> shift) << 16 | (std::uint32_t{p[1]} >> shift) << 8 | (p[2] >> shift);
    }
  }
  auto labels = connected_areas(image, key, kNone, true);
  merge_pixel_regions(labels, o.filter_speckle * o.filter_speckle, o.layer_difference, true);
  return labels;
}

// ---- Outlines ------------------------------------------------------------------------------

// Follows every outline of every drawn region (follow_outline).
std::vector<std::vector<Loop>> outlines(Labels& labels) {
  const std::uint32_t w = labels.width, h = labels.height;
  std::vector<std::vector<Loop>> per_region(labels.regions.size());
  std::vector<std::uint8_t> visited(std::size_t{w} * h, 0);
  auto label_at = [&](std::int64_t x, std::int64_t y) -> std::uint32_t {
    if (x < 0 || y < 0 || x >= w || y >= h) return kNone;
    return labels.of[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::size_t at = std::size_t{y} * w + x;
      auto region = labels.of[at];
      if (labels.regions[region].hidden) continue;
      // Inside an area: no side of this pixel is on an outline.
      if (x > 0 && x + 1 < w && y > 0 && y + 1 < h && labels.of[at - 1] == region && labels.of[at + 1] == region &&
          labels.of[at - w] == region && labels.of[at + w] == region)
        continue;
      for (int s = 0; s < 4; ++s) {
        if (visited[std::size_t{y} * w + x] & (1u << s)) continue;
        if (label_at(std::int64_t{x} + kDx[s], std::int64_t{y} + kDy[s]) == region) continue;
        auto in_region = [&](std::int64_t ax, std::int64_t ay) { return label_at(ax, ay) == region; };
        auto loop = follow_outline(x, y, s, in_region, [&](std::int64_t px, std::int64_t py, int side) {
          visited[static_cast<std::size_t>(py) * w + static_cast<std::size_t>(px)] |=
              static_cast<std::uint8_t>(1u << side);
        });
        per_region[region].push_back(std::move(loop));
      }
    }
  }
  return per_region;
}

std::string hex_colour(const Region& region) {
  auto mean = region.mean();
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", static_cast<unsigned>(std::lround(mean[0])),
                static_cast<unsigned>(std::lround(mean[1])), static_cast<unsigned>(std::lround(mean[2])));
  return buffer;
}

// `reusable`: the image's own pixel memory when the caller gave the image up.
Result<std::string> trace_image(const Image& image, const TraceOptions& options, std::vector<std::uint8_t>* reusable) {
  if (image.width == 0 || image.height == 0) return std::unexpected(std::string("the image has no pixels"));
  if (image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return std::unexpected(std::string("the image's pixels do not match its size"));
  }
  bool black_and_white = options.color_mode == ColorMode::BlackAndWhite;
  Labels labels;
  std::vector<std::vector<Loop>> loops;
  if (black_and_white) {
    loops = ink_outlines(image, options.filter_speckle * options.filter_speckle, reusable);
  } else {
    labels = colour_regions(image, options);
    loops = outlines(labels);
  }

  // Stacked output leaves holes to the shapes drawn over them, unless something transparent
  // shows through; black-and-white ink always has its paper cut out.
  bool cut_holes = black_and_white || options.hierarchical == Hierarchy::Cutout || labels.any_hidden;
  struct Shape {
    std::uint32_t region;
    std::int64_t outer_area;
  };
  std::vector<Shape> shapes;
  for (std::uint32_t r = 0; r < loops.size(); ++r) {
    if (loops[r].empty()) continue;
    std::int64_t outer = 0;
    for (const auto& loop : loops[r]) {
      if (loop.area2 < 0) outer += -loop.area2;
    }
    shapes.push_back({r, outer});
  }
  if (options.hierarchical == Hierarchy::Stacked) {
    std::stable_sort(shapes.begin(), shapes.end(),
                     [](const Shape& a, const Shape& b) { return a.outer_area > b.outer_area; });
  }

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg width=\"" + std::to_string(image.width) +
                    "\" height=\"" + std::to_string(image.height) +
                    "\" xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\">\n";
  CurveWriter curves(options);
  PathData path(options.path_precision);
  for (const auto& shape : shapes) {
    path.clear();
    for (const auto& loop : loops[shape.region]) {
      if (loop.area2 > 0 && !cut_holes) continue;
      curves.write(loop, path);
    }
    svg += "<path d=\"";
    svg += path.text();
    svg += "\" fill=\"";
    svg += black_and_white ? std::string("#000000") : hex_colour(labels.regions[shape.region]);
    svg += cut_holes ? "\" fill-rule=\"evenodd\"/>\n" : "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace

Result<std::string> trace(const Image& image, const TraceOptions& options) {
  return trace_image(image, options, nullptr);
}

Result<std::string> trace(Image&& image, const TraceOptions& options) {
  auto svg = trace_image(image, options, &image.rgba);
  image.rgba = {};
  return svg;
}

}  // namespace vxl::vector
