#pragma once
// One traced outline written as path data in the curve mode the options ask for: the pixel
// staircase; a polygon through the staircase's edge midpoints (with true corners restored where
// two straight runs meet); or a spline through that polygon. For the spline, segments longer
// than `length_threshold` are split, `max_iterations` smoothing passes move every point that is
// not a corner (a turn of at least `corner_threshold` degrees), a smoothed point that still
// turns by `splice_threshold` degrees or more breaks the curve's tangent, and each stretch
// between two breaks is fitted with as few cubic pieces as keep within a fraction of a pixel
// of the smoothed points (a straight stretch becomes one line).
#include <cstdint>
#include <vector>

#include "vector/path_data.hpp"
#include "vector/trace_options.hpp"

namespace vxl::vector {

// A pixel corner: whole coordinates, y growing downwards.
struct Vertex {
  std::int32_t x, y;
};

struct Loop {
  std::vector<Vertex> corners;  // turning vertices of the pixel-edge outline
  std::int64_t area2 = 0;       // twice the signed area; negative: an outer outline
};

// Twice the signed area of the closed outline through `corners`.
std::int64_t twice_area(const std::vector<Vertex>& corners);

// Writes outlines one after the other; the working memory is kept from one outline to the next.
class CurveWriter {
 public:
  explicit CurveWriter(const TraceOptions& options) : m_options(options) {}
  void write(const Loop& loop, PathData& out);

 private:
  struct Mark {
    Point at;
    bool fixed;
  };
  void write_spline(PathData& out);
  void fit(std::size_t first, std::size_t last, Point left, Point right, PathData& out, int depth);

  struct Cut {
    std::size_t at;
    bool smooth;  // inside a smooth stretch, not a break
  };
  TraceOptions m_options;
  std::vector<Cut> m_cuts;
  std::vector<Mark> m_points, m_simplified, m_dense;
  std::vector<Point> m_next, m_span;
  std::vector<double> m_parameter;
  std::vector<std::size_t> m_kept, m_stack, m_breaks;
};

}  // namespace vxl::vector
