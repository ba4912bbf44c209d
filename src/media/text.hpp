#pragma once
// Small text helpers shared by the readers of FFmpeg output. All of them work on UTF-8 bytes,
// never allocate unless they answer a new string, and never throw on malformed input: a byte
// that does not start a valid UTF-8 sequence is simply not white space.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxl::media::text {

// Space, tab, line feed, form feed and carriage return. Vertical tab is deliberately not one:
// FFmpeg's own word splitting does not treat it as a separator either.
constexpr bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alnum(char c) { return is_ascii_digit(c) || is_ascii_alpha(c); }

// Maximal runs of characters that are not ASCII blanks, in order.
std::vector<std::string_view> ascii_words(std::string_view s);
std::optional<std::string_view> first_ascii_word(std::string_view s);
std::optional<std::string_view> last_ascii_word(std::string_view s);

// Pieces of the text split at Unicode white space, empty pieces skipped.
std::vector<std::string_view> white_space_words(std::string_view s);

// Pieces between every occurrence of sep (empty pieces included).
std::vector<std::string_view> split(std::string_view s, char sep);
std::vector<std::string_view> split(std::string_view s, std::string_view sep);

// The text cut after every line feed, each line without its line feed and a carriage return
// right before it; text after the last line feed is a last line when it is not empty.
std::vector<std::string_view> log_lines(std::string_view s);

std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

// An optional single "+" followed by ASCII digits and nothing else, fitting the width.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max);
inline std::optional<std::uint32_t> parse_u32(std::string_view s) {
  auto v = parse_unsigned(s, UINT32_MAX);
  return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
}
inline std::optional<std::uint16_t> parse_u16(std::string_view s) {
  auto v = parse_unsigned(s, UINT16_MAX);
  return v ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*v)) : std::nullopt;
}
inline std::optional<std::uint64_t> parse_u64(std::string_view s) { return parse_unsigned(s, UINT64_MAX); }

// Decimal floating-point notation filling the whole text (optional sign, digits with an optional
// point and at least one digit, optional exponent); finite values only. Locale-independent, so a
// GTK program running in a comma locale still reads "29.97".
std::optional<double> parse_decimal(std::string_view s);

// The last n Unicode scalar values of valid UTF-8 text (the whole text when it is shorter).
std::string_view last_chars(std::string_view s, std::size_t n);

}  // namespace vxl::media::text
