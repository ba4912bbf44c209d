/*
 * Cuts and converts the pieces of FFmpeg output for the stream readers. The cutting functions
 * answer views into the caller's text, so that text has to outlive them; the lowercase copy and
 * the parsed numbers stand alone. The number readers accept a text only as a whole and answer
 * nothing otherwise.
 */
#include "media/text.hpp"

#include <charconv>
#include <cmath>

#include "platform/utf8.hpp"

namespace vxl::media::text {
namespace {

// UTF-8 bytes after the first of a character have the bit form 10xxxxxx.
constexpr bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::vector<std::string_view> ascii_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_ascii_blank(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !is_ascii_blank(s[i])) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

std::vector<std::string_view> white_space_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0, start = 0;
  bool in_word = false;
  while (i < s.size()) {
    // A malformed sequence counts as part of a word. The loop moves on by the decoded length, so
    // that has to be above zero for bad bytes as well.
    const auto d = platform::decode_utf8_sequence(s.substr(i));
    const bool space = d.valid && platform::is_white_space(d.code_point);
    if (space && in_word) words.push_back(s.substr(start, i - start));
    if (!space && !in_word) start = i;
    in_word = !space;
    i += d.length;
  }
  if (in_word) words.push_back(s.substr(start));
  return words;
}

std::optional<std::string_view> first_ascii_word(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_ascii_blank(s[i])) ++i;
  std::size_t end = i;
  while (end < s.size() && !is_ascii_blank(s[end])) ++end;
  if (end == i) return std::nullopt;
  return s.substr(i, end - i);
}

std::optional<std::string_view> last_ascii_word(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && is_ascii_blank(s[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !is_ascii_blank(s[start - 1])) --start;
  if (start == end) return std::nullopt;
  return s.substr(start, end - start);
}

std::vector<std::string_view> split(std::string_view s, char sep) { return split(s, std::string_view(&sep, 1)); }

// N separators give N + 1 pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty
// piece. sep must not be empty, or start would never advance.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t pos; (pos = s.find(sep, start)) != std::string_view::npos; start = pos + sep.size())
    parts.push_back(s.substr(start, pos - start));
  parts.push_back(s.substr(start));
  return parts;
}

std::vector<std::string_view> log_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t pos; (pos = s.find('\n', start)) != std::string_view::npos; start = pos + 1) {
    auto line = s.substr(start, pos - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  // This last piece keeps a trailing carriage return: "a\r\nb\r" gives "a" and "b\r".
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Bytes of non-ASCII characters lie outside A to Z and stay as they are, so valid UTF-8 remains
  // valid.
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never exceeds max. With max 65535 and value 6553, digit 5
    // gives a bound of 6553 and passes; digit 6 gives 6552 and is refused. max has to be at least
    // 9, or max - digit could wrap.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<double> parse_decimal(std::string_view s) {
  // Check the grammar first: from_chars alone would also take "inf", "nan" and hexadecimal.
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t mantissa = i;
  std::size_t digits = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  bool negative_exponent = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative_exponent = s[i++] == '-';
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double value = 0;
  // The sign is left out because from_chars refuses a leading "+"; a minus is put back at the end.
  const auto body = s.substr(mantissa);
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars gives the same code for both directions, so the exponent's sign decides: "1e-400"
  // becomes 0, "1e400" gives nothing.
  if (ec == std::errc::result_out_of_range) {
    // Too small rounds to zero and is a real (finite) value; too large is not finite.
    if (!negative_exponent) return std::nullopt;
    value = 0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

std::string_view last_chars(std::string_view s, std::size_t n) {
  if (n == 0) return s.substr(s.size());
  std::size_t count = 0, i = s.size();
  while (i > 0) {
    --i;
    // Walking back, a character counts when its first byte is reached, so the cut does not fall
    // inside one. An n of 0 is handled above because count would never equal it.
    if (!is_continuation(static_cast<unsigned char>(s[i])) && ++count == n) return s.substr(i);
  }
  return s;
}

}  // namespace vxl::media::text
