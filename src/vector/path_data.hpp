#pragma once
// SVG path data written compactly into one growing buffer: the first point of a path absolute,
// every later one relative to the point before it, level and upright lines as "h" and "v", repeated commands without
// their letter, no blank where a sign or a second decimal point already separates two numbers, and "0.5" as ".5".
//
// With a precision, every coordinate is rounded to that many decimals as an absolute position
// first and the written steps are the differences of the rounded positions, so a long outline
// ends exactly where its rounded points are: relative steps never add up a rounding drift.
#include <cstdint>
#include <optional>
#include <string>

namespace vxl::vector {

struct Point {
  double x, y;
};

class PathData {
 public:
  // `precision`: decimals kept (0 to 6); none: coordinates written as they are.
  explicit PathData(std::optional<std::uint32_t> precision);

  void move_to(Point p);
  void line_to(Point p);
  void cubic_to(Point c1, Point c2, Point p);
  void close();

  bool empty() const { return m_text.empty(); }
  const std::string& text() const { return m_text; }
  void clear();

 private:
  // A position as written: in units of the precision when there is one.
  struct Position {
    double x = 0, y = 0;
  };
  Position rounded(Point p) const;
  void command(char letter);
  void step(double from, double to);

  std::optional<double> m_scale;  // 10^precision
  int m_decimals = 0;
  std::string m_text;
  Position m_current, m_start;
  enum class After { Command, Whole, Fraction } m_after = After::Command;
  char m_last_command = 0;
  // The line written last, and what the text was before it: a line going on in the same
  // direction replaces it by one longer line.
  struct Line {
    double x, y;
    Position from;
    std::size_t text_size;
    char command;
    After after;
  };
  std::optional<Line> m_line;
};

}  // namespace vxl::vector
