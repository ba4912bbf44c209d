#include "vector/trace_curves.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace vxl::vector {

namespace {

// How far a polygon point may lie from the staircase's midpoint outline, how far the spline's
// break points may lie from the smoothed outline, and how far a fitted piece may stray from it.
constexpr double kPolygonTolerance = 0.55;
constexpr double kBreakTolerance = 0.15;
constexpr double kFitTolerance = 0.4;
// Control points this close to their chord: the piece is drawn as a line.
constexpr double kStraightTolerance = 0.08;

Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double length(Point a) { return std::sqrt(dot(a, a)); }
Point unit(Point a) {
  double l = length(a);
  return l > 0 ? a * (1 / l) : Point{0, 0};
}

double squared_distance_to_segment(Point p, Point a, Point b) {
  Point d = b - a;
  double length2 = dot(d, d);
  double t = length2 > 0 ? std::clamp(dot(p - a, d) / length2, 0.0, 1.0) : 0.0;
  Point off = a + d * t - p;
  return dot(off, off);
}

double turn_degrees(Point a, Point b, Point c) {
  Point u = b - a, v = c - b;
  double lu = length(u), lv = length(v);
  if (lu == 0 || lv == 0) return 0;
  double cosine = std::clamp(dot(u, v) / (lu * lv), -1.0, 1.0);
  return std::acos(cosine) * 180.0 / M_PI;
}

// Douglas–Peucker over a closed outline: the indices of the points kept, in order. Point 0,
// the point farthest from it and every `fixed` point always stay.
template <typename Marks>
void simplify_closed(const Marks& points, double tolerance, std::vector<std::size_t>& kept,
                     std::vector<std::size_t>& stack) {
  std::size_t n = points.size();
  kept.clear();
  if (n <= 4) {
    for (std::size_t i = 0; i < n; ++i) kept.push_back(i);
    return;
  }
  std::size_t far = 0;
  double far_d = -1;
  for (std::size_t i = 1; i < n; ++i) {
    Point d = points[i].at - points[0].at;
    if (dot(d, d) > far_d) {
      far_d = dot(d, d);
      far = i;
    }
  }
  // Kept points are collected as spans are settled, then sorted into outline order.
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 || i == far || points[i].fixed) kept.push_back(i);
  }
  std::size_t anchors = kept.size();
  stack.clear();
  for (std::size_t k = 0; k < anchors; ++k) {
    stack.push_back(kept[k]);
    stack.push_back(kept[(k + 1) % anchors]);
  }
  while (!stack.empty()) {
    std::size_t b = stack.back();
    stack.pop_back();
    std::size_t a = stack.back();
    stack.pop_back();
    std::size_t span = (b + n - a) % n;
    if (span < 2) continue;
    double worst = -1;
    std::size_t at = a;
    for (std::size_t k = 1; k < span; ++k) {
      std::size_t i = a + k < n ? a + k : a + k - n;
      double d = squared_distance_to_segment(points[i].at, points[a].at, points[b].at);
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    if (worst > tolerance * tolerance) {
      kept.push_back(at);
      stack.push_back(a);
      stack.push_back(at);
      stack.push_back(at);
      stack.push_back(b);
    }
  }
  std::sort(kept.begin(), kept.end());
}

// Bernstein weights of a cubic at t.
struct Weights {
  double b0, b1, b2, b3;
};
Weights weights(double t) {
  double s = 1 - t;
  return {s * s * s, 3 * s * s * t, 3 * s * t * t, t * t * t};
}

struct Cubic {
  Point p0, c1, c2, p3;
  Point at(double t) const {
    auto w = weights(t);
    return p0 * w.b0 + c1 * w.b1 + c2 * w.b2 + p3 * w.b3;
  }
  Point first_derivative(double t) const {
    double s = 1 - t;
    return (c1 - p0) * (3 * s * s) + (c2 - c1) * (6 * s * t) + (p3 - c2) * (3 * t * t);
  }
  Point second_derivative(double t) const { return (c2 - c1 * 2 + p0) * (6 * (1 - t)) + (p3 - c2 * 2 + c1) * (6 * t); }
};

// The cubic from points[first] to points[last] with the given end directions (`left` leaving
// the first point, `right` leaving the last one backwards) that is closest to the points at
// their parameters, by least squares on the two handle lengths.
Cubic least_squares(const std::vector<Point>& points, const std::vector<double>& u, std::size_t first, std::size_t last,
                    Point left, Point right) {
  Point p0 = points[first], p3 = points[last];
  double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
  for (std::size_t i = first; i <= last; ++i) {
    auto w = weights(u[i - first]);
    Point a0 = left * w.b1, a1 = right * w.b2;
    c00 += dot(a0, a0);
    c01 += dot(a0, a1);
    c11 += dot(a1, a1);
    Point rest = points[i] - (p0 * (w.b0 + w.b1) + p3 * (w.b2 + w.b3));
    x0 += dot(a0, rest);
    x1 += dot(a1, rest);
  }
  double chord = length(p3 - p0);
  double det = c00 * c11 - c01 * c01;
  double alpha_left = 0, alpha_right = 0;
  if (std::abs(det) > 1e-12) {
    alpha_left = (x0 * c11 - x1 * c01) / det;
    alpha_right = (c00 * x1 - c01 * x0) / det;
  }
  // A handle that points backwards or is far longer than the piece makes a loop or a cusp: the
  // plain third of the chord is safer.
  double epsilon = 1e-6 * chord;
  if (alpha_left < epsilon || alpha_right < epsilon || alpha_left > 2 * chord || alpha_right > 2 * chord) {
    alpha_left = alpha_right = chord / 3;
  }
  return {p0, p0 + left * alpha_left, p3 + right * alpha_right, p3};
}

// The largest squared distance of a point inside the stretch from the cubic, and where.
std::pair<double, std::size_t> worst_fit(const std::vector<Point>& points, const std::vector<double>& u,
                                         std::size_t first, std::size_t last, const Cubic& cubic) {
  double worst = 0;
  std::size_t at = (first + last) / 2;
  for (std::size_t i = first + 1; i < last; ++i) {
    Point d = cubic.at(u[i - first]) - points[i];
    if (dot(d, d) > worst) {
      worst = dot(d, d);
      at = i;
    }
  }
  return {worst, at};
}

bool straight(const Cubic& c) {
  Point chord = c.p3 - c.p0;
  double l = length(chord);
  if (l == 0) return false;
  auto off = [&](Point p) {
    Point d = p - c.p0;
    double along = dot(d, chord) / l;
    double across = std::abs(d.x * chord.y - d.y * chord.x) / l;
    return across > kStraightTolerance || along < -kStraightTolerance || along > l + kStraightTolerance;
  };
  return !off(c.c1) && !off(c.c2);
}

}  // namespace

std::int64_t twice_area(const std::vector<Vertex>& corners) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const auto& a = corners[i];
    const auto& b = corners[i + 1 < corners.size() ? i + 1 : 0];
    sum += std::int64_t{a.x} * b.y - std::int64_t{b.x} * a.y;
  }
  return sum;
}

void CurveWriter::write(const Loop& loop, PathData& out) {
  const auto& c = loop.corners;
  std::size_t n = c.size();
  if (n == 0) return;
  auto point = [](Vertex v) { return Point{static_cast<double>(v.x), static_cast<double>(v.y)}; };
  if (m_options.mode == CurveMode::Pixel) {
    out.move_to(point(c[0]));
    for (std::size_t i = 1; i < n; ++i) out.line_to(point(c[i]));
    out.close();
    return;
  }
  // Edge midpoints of the staircase, with the corner itself where two runs of at least two
  // pixels meet (a real corner, not a step).
  auto run = [&](std::size_t i) {
    const auto& a = c[i];
    const auto& b = c[i + 1 < n ? i + 1 : 0];
    return std::abs(b.x - a.x) + std::abs(b.y - a.y);
  };
  m_points.clear();
  for (std::size_t i = 0; i < n; ++i) {
    Point a = point(c[i]), b = point(c[i + 1 < n ? i + 1 : 0]);
    int steps = run(i);
    if (run((i + n - 1) % n) >= 2 && steps >= 2) m_points.push_back({a, true});
    Point direction = (b - a) * (1.0 / steps);
    for (int k = 0; k < steps; ++k) m_points.push_back({a + direction * (k + 0.5), false});
  }
  simplify_closed(m_points, kPolygonTolerance, m_kept, m_stack);
  m_simplified.clear();
  for (auto i : m_kept) m_simplified.push_back(m_points[i]);
  if (m_options.mode == CurveMode::Polygon) {
    out.move_to(m_simplified[0].at);
    for (std::size_t i = 1; i < m_simplified.size(); ++i) out.line_to(m_simplified[i].at);
    out.close();
    return;
  }
  // Corners: the restored ones and every sharp turn of the polygon.
  std::size_t m = m_simplified.size();
  for (std::size_t i = 0; i < m; ++i) {
    auto& mark = m_simplified[i];
    mark.fixed = mark.fixed || turn_degrees(m_points[m_kept[(i + m - 1) % m]].at, mark.at,
                                            m_points[m_kept[(i + 1) % m]].at) >= m_options.corner_threshold;
  }
  write_spline(out);
}

void CurveWriter::write_spline(PathData& out) {
  // Split long segments, so that smoothing bends long runs gently instead of at one point.
  m_dense.clear();
  std::size_t m = m_simplified.size();
  for (std::size_t i = 0; i < m; ++i) {
    const auto& a = m_simplified[i].at;
    const auto& b = m_simplified[(i + 1) % m].at;
    m_dense.push_back(m_simplified[i]);
    auto pieces = static_cast<int>(std::ceil(length(b - a) / m_options.length_threshold));
    for (int k = 1; k < pieces; ++k) m_dense.push_back({a + (b - a) * (static_cast<double>(k) / pieces), false});
  }
  std::size_t n = m_dense.size();
  // Smoothing that does not shrink the outline: a step towards the neighbours' middle, then a
  // slightly larger step back.
  m_next.resize(n);
  for (std::uint64_t pass = 0; pass < m_options.max_iterations; ++pass) {
    for (double factor : {0.33, -0.34}) {
      for (std::size_t i = 0; i < n; ++i) {
        const auto& p = m_dense[i];
        if (p.fixed) {
          m_next[i] = p.at;
          continue;
        }
        Point a = m_dense[i > 0 ? i - 1 : n - 1].at, b = m_dense[i + 1 < n ? i + 1 : 0].at;
        m_next[i] = p.at + ((a + b) * 0.5 - p.at) * factor;
      }
      for (std::size_t i = 0; i < n; ++i) m_dense[i].at = m_next[i];
    }
  }
  // Breaks: corners, and points of the smoothed outline, thinned to what is not straight, that
  // still turn sharply.
  simplify_closed(m_dense, kBreakTolerance, m_kept, m_stack);
  std::size_t k = m_kept.size();
  m_breaks.clear();
  for (std::size_t i = 0; i < k; ++i) {
    const auto& p = m_dense[m_kept[i]];
    if (p.fixed || turn_degrees(m_dense[m_kept[(i + k - 1) % k]].at, p.at, m_dense[m_kept[(i + 1) % k]].at) >=
                       m_options.splice_threshold) {
      m_breaks.push_back(m_kept[i]);
    }
  }
  // A closed curve without breaks, or with one, is also cut on its far side, there smoothly.
  m_cuts.clear();
  for (auto b : m_breaks) m_cuts.push_back({b, false});
  if (m_cuts.empty()) m_cuts.push_back({0, true});
  if (m_cuts.size() == 1) {
    m_cuts.push_back({(m_cuts[0].at + n / 2) % n, true});
    if (m_cuts[1].at < m_cuts[0].at) std::swap(m_cuts[0], m_cuts[1]);
  }
  // The direction of the outline through a point, from its neighbours.
  auto through = [&](std::size_t at) { return unit(m_dense[(at + 1) % n].at - m_dense[(at + n - 1) % n].at); };
  out.move_to(m_dense[m_cuts[0].at].at);
  for (std::size_t c = 0; c < m_cuts.size(); ++c) {
    const auto& from = m_cuts[c];
    const auto& to = m_cuts[(c + 1) % m_cuts.size()];
    std::size_t count = (to.at + n - from.at) % n;
    if (count == 0) count = n;
    m_span.clear();
    for (std::size_t i = 0; i <= count; ++i) m_span.push_back(m_dense[(from.at + i) % n].at);
    // End directions: along the outline through a smooth cut, along the stretch at a break.
    Point left = from.smooth ? through(from.at) : unit(m_span[1] - m_span[0]);
    Point right = to.smooth ? through(to.at) * -1 : unit(m_span[count - 1] - m_span[count]);
    fit(0, count, left, right, out, 0);
  }
  out.close();
}

void CurveWriter::fit(std::size_t first, std::size_t last, Point left, Point right, PathData& out, int depth) {
  const auto& p = m_span;
  std::size_t count = last - first + 1;
  auto& u = m_parameter;
  u.resize(count);
  u[0] = 0;
  for (std::size_t i = 1; i < count; ++i) u[i] = u[i - 1] + length(p[first + i] - p[first + i - 1]);
  double total = u[count - 1];
  if (total <= 0) return;
  for (auto& t : u) t /= total;
  Cubic cubic = least_squares(p, u, first, last, left, right);
  auto [worst, at] = worst_fit(p, u, first, last, cubic);
  constexpr double kTolerance2 = kFitTolerance * kFitTolerance;
  // Close: the points' parameters are moved to their nearest places on the cubic, twice at most.
  for (int attempt = 0; attempt < 2 && worst > kTolerance2 && worst < 16 * kTolerance2; ++attempt) {
    for (std::size_t i = 1; i + 1 < count; ++i) {
      Point d = cubic.at(u[i]) - p[first + i];
      Point d1 = cubic.first_derivative(u[i]), d2 = cubic.second_derivative(u[i]);
      double slope = dot(d1, d1) + dot(d, d2);
      if (slope != 0) u[i] = std::clamp(u[i] - dot(d, d1) / slope, 0.0, 1.0);
    }
    cubic = least_squares(p, u, first, last, left, right);
    std::tie(worst, at) = worst_fit(p, u, first, last, cubic);
  }
  if (worst <= kTolerance2 || count <= 2 || depth >= 32) {
    if (straight(cubic)) {
      out.line_to(cubic.p3);
    } else {
      out.cubic_to(cubic.c1, cubic.c2, cubic.p3);
    }
    return;
  }
  // Split where the fit is worst, smoothly: both halves share the outline's direction there.
  Point centre = unit(p[at - 1] - p[at + 1]);
  fit(first, at, left, centre, out, depth + 1);
  fit(at, last, centre * -1, right, out, depth + 1);
}

}  // namespace vxl::vector
