#include "vector/tracer.hpp"

#include "vector/region_merge.hpp"
#include "vector/trace_curves.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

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

// The region of every pixel. Its memory is the image's own pixel memory when the caller gave
// the image up and the regions need its colours no more (black and white): a page-sized
// buffer touched for the first time costs a page fault per page, more than labelling it.
class LabelBuffer {
 public:
  LabelBuffer() = default;
  LabelBuffer(std::size_t count, std::vector<std::uint8_t>* reusable) {
    if (reusable && reusable->size() >= count * sizeof(std::uint32_t)) {
      m_adopted = std::move(*reusable);
      reusable->clear();
      // Allocated storage of bytes may hold objects of any type that fits its alignment.
      static_assert(alignof(std::max_align_t) >= alignof(std::uint32_t));
      m_labels = {std::launder(reinterpret_cast<std::uint32_t*>(m_adopted.data())), count};
    } else {
      m_fresh.resize(count);
      m_labels = m_fresh;
    }
  }
  std::uint32_t& operator[](std::size_t i) { return m_labels[i]; }
  const std::uint32_t& operator[](std::size_t i) const { return m_labels[i]; }
  std::uint32_t* begin() { return m_labels.data(); }
  std::uint32_t* end() { return m_labels.data() + m_labels.size(); }

 private:
  std::vector<std::uint8_t> m_adopted;
  PixelBuffer<std::uint32_t> m_fresh;
  std::span<std::uint32_t> m_labels;  // moving either vector keeps its memory where it is
};

struct Labels {
  std::uint32_t width = 0, height = 0;
  LabelBuffer of;  // region per pixel
  std::vector<Region> regions;
  bool any_hidden = false;
  // A byte per pixel that the regions no longer need (the black-and-white key): the outlines
  // take it over rather than touching fresh memory.
  PixelBuffer<std::uint8_t> spare;
};

// 4-connected areas of equal key; areas keyed `hidden_key` are never drawn, and their colour is
// summed only `with_colour`. The key is as narrow as the mode allows: on a page-sized image
// every byte per pixel is megabytes touched.
//
// Two passes over the rows: each run of equal keys along a row takes one provisional label,
// joined to the labels of the equal-keyed runs it touches above; then every pixel gets its
// area's number, areas numbered in the order their first pixel comes.
// With `reusable` (the image's pixel memory, which only a caller without colours gives), the
// labels take over that memory.
template <typename Key>
Labels connected_areas(const Image& image, const PixelBuffer<Key>& key, Key hidden_key, bool with_colour,
                       std::vector<std::uint8_t>* reusable) {
  Labels labels;
  const std::uint32_t w = image.width, h = image.height;
  labels.width = w;
  labels.height = h;
  std::size_t n = std::size_t{w} * h;
  // Every pixel is written in the first pass.
  labels.of = LabelBuffer(n, with_colour ? nullptr : reusable);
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
  auto labels = connected_areas(image, key, kNone, true, nullptr);
  merge_pixel_regions(labels, o.filter_speckle * o.filter_speckle, o.layer_difference, true);
  return labels;
}

// `reusable`: the image's pixel memory, given up by the caller; the regions take it over.
Labels ink_regions(const Image& image, const TraceOptions& o, std::vector<std::uint8_t>* reusable) {
  std::size_t n = std::size_t{image.width} * image.height;
  PixelBuffer<std::uint8_t> key(n);  // 1: paper
  for (std::size_t i = 0; i < n; ++i) {
    const auto* p = image.rgba.data() + i * 4;
    unsigned a = p[3];
    double lightness;
    if (a == 255) {
      lightness = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];  // the same sum: over white is itself
    } else {
      auto over_white = [a](unsigned c) { return (c * a + 255 * (255 - a)) / 255.0; };
      lightness = 0.299 * over_white(p[0]) + 0.587 * over_white(p[1]) + 0.114 * over_white(p[2]);
    }
    key[i] = lightness >= 128 ? 1 : 0;
  }
  auto labels = connected_areas(image, key, std::uint8_t{1}, false, reusable);  // ink is drawn black
  labels.spare = std::move(key);
  merge_pixel_regions(labels, o.filter_speckle * o.filter_speckle, 0, false);
  return labels;
}

// ---- Outlines ------------------------------------------------------------------------------

// Directions: 0 east, 1 south, 2 west, 3 north (y grows downwards).
constexpr int kDx[4] = {1, 0, -1, 0};
constexpr int kDy[4] = {0, 1, 0, -1};

// Follows every outline of every drawn region along pixel edges, region on the left; at a
// vertex where two pixels of the region touch only diagonally the outline turns left, so
// regions stay 4-connected and outlines never cross.
std::vector<std::vector<Loop>> outlines(Labels& labels) {
  const std::uint32_t w = labels.width, h = labels.height;
  std::vector<std::vector<Loop>> per_region(labels.regions.size());
  PixelBuffer<std::uint8_t> visited = std::move(labels.spare);
  visited.assign(std::size_t{w} * h, 0);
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
        Loop loop;
        std::int64_t px = x, py = y;
        int side = s;
        do {
          visited[static_cast<std::size_t>(py) * w + static_cast<std::size_t>(px)] |=
              static_cast<std::uint8_t>(1u << side);
          int d = (side + 3) % 4;
          // The edge's end vertex.
          std::int64_t vx = px + (side == 0 || side == 1 ? 1 : 0), vy = py + (side == 1 || side == 2 ? 1 : 0);
          std::int64_t ax = px + kDx[d], ay = py + kDy[d];
          int right = (d + 1) % 4;
          if (label_at(ax, ay) != region) {
            side = d;  // turn left around the same pixel
            loop.corners.push_back({static_cast<std::int32_t>(vx), static_cast<std::int32_t>(vy)});
          } else if (label_at(ax + kDx[right], ay + kDy[right]) == region) {
            px = ax + kDx[right];
            py = ay + kDy[right];
            side = (right + 1) % 4;  // turn right onto the pixel ahead on the right
            loop.corners.push_back({static_cast<std::int32_t>(vx), static_cast<std::int32_t>(vy)});
          } else {
            px = ax;
            py = ay;
          }
        } while (!(px == x && py == y && side == s));
        loop.area2 = twice_area(loop.corners);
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
std::expected<std::string, std::string> trace_image(const Image& image, const TraceOptions& options,
                                                    std::vector<std::uint8_t>* reusable) {
  if (image.width == 0 || image.height == 0) return std::unexpected(std::string("the image has no pixels"));
  if (image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return std::unexpected(std::string("the image's pixels do not match its size"));
  }
  bool black_and_white = options.color_mode == ColorMode::BlackAndWhite;
  Labels labels = black_and_white ? ink_regions(image, options, reusable) : colour_regions(image, options);
  auto loops = outlines(labels);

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

std::expected<std::string, std::string> trace(const Image& image, const TraceOptions& options) {
  return trace_image(image, options, nullptr);
}

std::expected<std::string, std::string> trace(Image&& image, const TraceOptions& options) {
  return trace_image(image, options, &image.rgba);
}

}  // namespace vxl::vector
