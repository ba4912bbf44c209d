#include "vector/path_data.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace vxl::vector {

namespace {

constexpr std::int64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// A whole number of units of 10^-decimals: sign, whole part (left out when it is 0 and a
// fraction follows), then the fraction without its trailing zeros.
std::size_t write_units(char* at, std::int64_t units, int decimals) {
  char* start = at;
  if (units < 0) {
    *at++ = '-';
    units = -units;
  }
  const std::int64_t scale = kPowersOfTen[decimals];
  std::int64_t whole = units / scale, fraction = units % scale;
  if (whole != 0 || fraction == 0) at = std::to_chars(at, at + 24, whole).ptr;
  if (fraction != 0) {
    *at++ = '.';
    int digits = decimals;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    for (int k = digits - 1; k >= 0; --k) {
      at[k] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    at += digits;
  }
  return static_cast<std::size_t>(at - start);
}

// The shortest text that reads back as `value`, with "-0" as "0" and "0.5" as ".5".
std::size_t write_shortest(char* at, double value) {
  char buffer[32];
  auto length = static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
  std::string_view text(buffer, length);
  if (text == "-0") text = "0";
  std::size_t n = 0;
  if (text.starts_with('-')) {
    at[n++] = '-';
    text.remove_prefix(1);
  }
  if (text.starts_with("0.")) text.remove_prefix(1);
  text.copy(at + n, text.size());
  return n + text.size();
}

}  // namespace

PathData::PathData(std::optional<std::uint32_t> precision) {
  if (precision) {
    m_decimals = static_cast<int>(std::min<std::uint32_t>(*precision, 6));
    m_scale = static_cast<double>(kPowersOfTen[m_decimals]);
  }
}

void PathData::clear() {
  m_text.clear();
  m_current = m_start = {};
  m_last_command = 0;
  m_after = After::Command;
  m_line.reset();
}

PathData::Position PathData::rounded(Point p) const {
  if (!m_scale) return {p.x, p.y};
  return {std::round(p.x * *m_scale), std::round(p.y * *m_scale)};
}

void PathData::command(char letter) {
  m_line.reset();
  // A repeated line or curve command needs no letter; a move does (its repeats are lines).
  if (letter == m_last_command && letter != 'm' && letter != 'M') return;
  m_text += letter;
  m_last_command = letter;
  m_after = After::Command;
}

void PathData::step(double from, double to) {
  char buffer[48];
  std::size_t length = m_scale ? write_units(buffer, static_cast<std::int64_t>(to - from), m_decimals)
                               : write_shortest(buffer, to - from);
  std::string_view text(buffer, length);
  bool fraction = text.find('.') != std::string_view::npos;
  bool separated =
      m_after == After::Command || text.front() == '-' || (text.front() == '.' && m_after == After::Fraction);
  if (!separated) m_text += ' ';
  m_text.append(text);
  m_after = fraction ? After::Fraction : After::Whole;
}

void PathData::move_to(Point p) {
  auto at = rounded(p);
  if (m_text.empty()) {
    command('M');
    step(0, at.x);
    step(0, at.y);
  } else {
    // After a close the current point is the start of the outline just closed.
    command('m');
    step(m_current.x, at.x);
    step(m_current.y, at.y);
  }
  m_current = m_start = at;
}

void PathData::line_to(Point p) {
  auto at = rounded(p);
  // A line that goes on in the direction of the one just written lengthens it instead.
  if (m_line) {
    double dx = at.x - m_current.x, dy = at.y - m_current.y;
    double px = m_line->x, py = m_line->y;
    if (dx * py == dy * px && dx * px + dy * py > 0) {
      m_text.resize(m_line->text_size);
      m_last_command = m_line->command;
      m_after = m_line->after;
      m_current = m_line->from;
    }
  }
  Line line{at.x - m_current.x, at.y - m_current.y, m_current, m_text.size(), m_last_command, m_after};
  if (at.y == m_current.y) {
    command('h');
    step(m_current.x, at.x);
  } else if (at.x == m_current.x) {
    command('v');
    step(m_current.y, at.y);
  } else {
    command('l');
    step(m_current.x, at.x);
    step(m_current.y, at.y);
  }
  m_current = at;
  if (line.x == 0 && line.y == 0) return;
  line.x = m_current.x - line.from.x;
  line.y = m_current.y - line.from.y;
  m_line = line;
}

void PathData::cubic_to(Point c1, Point c2, Point p) {
  auto a = rounded(c1), b = rounded(c2), at = rounded(p);
  command('c');
  step(m_current.x, a.x);
  step(m_current.y, a.y);
  step(m_current.x, b.x);
  step(m_current.y, b.y);
  step(m_current.x, at.x);
  step(m_current.y, at.y);
  m_current = at;
}

void PathData::close() {
  m_line.reset();
  m_text += 'z';
  m_last_command = 'z';
  m_after = After::Command;
  m_current = m_start;
}

}  // namespace vxl::vector
