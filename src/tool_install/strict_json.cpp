/*
 * Reads JSON strictly from a text with one forward-moving cursor, and quotes strings for writing.
 * read_document runs read_record over a list of fields, each of which pulls its own value from the
 * shared Reader, and then makes sure nothing follows. Reader methods leave the cursor behind what
 * they consumed, so their order of calls is the grammar; next_element and next_key step between
 * values, and the caller must read the value before calling them again. Failures travel up as
 * texts that carry the cursor's position at the moment they were made.
 */
#include "tool_install/strict_json.hpp"

#include <fmt/format.h>

#include <charconv>
#include "platform/result.hpp"

namespace vxl::tool_install::strict {

namespace {

// Deeper nesting than this in a skipped value is refused rather than followed: the reader
// recurses once per level.
constexpr int kDepthLimit = 128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 lies outside the range of a digit's value, so callers can test for a negative result.
  return -1;
}

// Packs six bits into each continuation byte and the rest into the lead byte: 0xE9 becomes 0xC3
// 0xA9. Surrogates and values above 0x10FFFF are not checked here; the caller has ruled them out.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the valid UTF-8 sequence starting at text[i], 0 when it is not one.
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length;
  std::uint32_t min;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    // min is the smallest code point that needs this length. It serves below to refuse overlong
    // forms, such as 0xC0 0x80 for zero.
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  // This must come before the loop, which reads the continuation bytes without a bounds check of
  // its own.
  if (i + length > text.size()) return 0;
  // The shift strips the length bits from the lead byte: the mask is 0x1F for two bytes, 0x0F for
  // three and 0x07 for four.
  std::uint32_t cp = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Besides overlong forms, this refuses values past the end of Unicode and surrogates, which are
  // not valid in UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string Reader::error(std::string_view message) const {
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < m_pos && i < m_text.size(); ++i) {
    if (m_text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format("{} at line {} column {}", message, line, column);
}

void Reader::skip_white() {
  while (!at_end()) {
    char c = m_text[m_pos];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++m_pos;
  }
}

// Skips white space first and moves past c only on a match, so a mismatch is reported with the
// cursor still in front of the wrong character.
Result<void> Reader::expect(char c) {
  skip_white();
  if (at_end()) return std::unexpected(error("EOF while parsing a value"));
  if (m_text[m_pos] != c) return std::unexpected(error(fmt::format("expected `{}`", c)));
  ++m_pos;
  return {};
}

Result<std::string> Reader::raw_string() {
  // The cursor stands on the opening quotation mark.
  ++m_pos;
  std::string out;
  for (;;) {
    if (at_end()) return std::unexpected(error("EOF while parsing a string"));
    char c = m_text[m_pos];
    if (c == '"') {
      ++m_pos;
      return out;
    }
    // The cast matters where char is signed: bytes of multi-byte characters would be negative
    // there and pass for control characters.
    if (static_cast<unsigned char>(c) < 0x20) {
      return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c != '\\') {
      // A whole sequence is checked and copied at once, so the returned text holds no broken UTF-8
      // from the input.
      std::size_t length = utf8_sequence(m_text, m_pos);
      if (length == 0) return std::unexpected(error("invalid unicode code point"));
      out.append(m_text.substr(m_pos, length));
      m_pos += length;
      continue;
    }
    ++m_pos;
    if (at_end()) return std::unexpected(error("EOF while parsing a string"));
    char escape = m_text[m_pos++];
    switch (escape) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto hex4 = [&]() -> std::optional<std::uint32_t> {
          // The cursor moves only after all four digits have proved valid, and this check keeps
          // the loop inside the text.
          if (m_pos + 4 > m_text.size()) return std::nullopt;
          std::uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            int h = hex_value(m_text[m_pos + k]);
            if (h < 0) return std::nullopt;
            v = (v << 4) | static_cast<std::uint32_t>(h);
          }
          m_pos += 4;
          return v;
        };
        auto unit = hex4();
        if (!unit) return std::unexpected(error("invalid escape"));
        std::uint32_t cp = *unit;
        // A low surrogate means something only after a high one, so meeting it first is an error.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (m_pos + 2 > m_text.size() || m_text[m_pos] != '\\' || m_text[m_pos + 1] != 'u')
            return std::unexpected(error("unexpected end of hex escape"));
          m_pos += 2;
          auto low = hex4();
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::unexpected(error("invalid unicode code point"));
          // Each half gives ten bits above 0x10000: D83D and DE00 make 0x10000 + 0xF400 + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: return std::unexpected(error("invalid escape"));
    }
  }
}

// Checks the JSON number grammar and returns the text unconverted, leaving range and type to the
// caller. The cursor must stand on '-' or a digit, because the first character is read without an
// end check.
Result<std::string> Reader::number_lexeme() {
  std::size_t start = m_pos;
  if (m_text[m_pos] == '-') ++m_pos;
  if (at_end() || !is_digit(m_text[m_pos])) return std::unexpected(error("invalid number"));
  // A leading zero ends the integer part. In "012" only "0" is taken, and the "12" left behind is
  // refused by whatever reads next.
  if (m_text[m_pos] == '0') {
    ++m_pos;
  } else {
    while (!at_end() && is_digit(m_text[m_pos])) ++m_pos;
  }
  if (!at_end() && m_text[m_pos] == '.') {
    ++m_pos;
    if (at_end() || !is_digit(m_text[m_pos])) return std::unexpected(error("invalid number"));
    while (!at_end() && is_digit(m_text[m_pos])) ++m_pos;
  }
  if (!at_end() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
    ++m_pos;
    if (!at_end() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
    if (at_end() || !is_digit(m_text[m_pos])) return std::unexpected(error("invalid number"));
    while (!at_end() && is_digit(m_text[m_pos])) ++m_pos;
  }
  return std::string(m_text.substr(start, m_pos - start));
}

// Consumes one value of whatever kind and names it for an error message, for example "integer `5`"
// or "map". Because the value is read in full, a syntax error inside it is reported instead of the
// type mismatch. skip_depth also uses it to pass over single values.
Result<std::string> Reader::describe_value() {
  skip_white();
  if (at_end()) return std::unexpected(error("EOF while parsing a value"));
  char c = m_text[m_pos];
  if (c == '"') {
    auto text = VXL_TRY(raw_string());
    std::string shown;
    append_quoted(shown, text);
    return "string " + shown;
  }
  if (c == '-' || is_digit(c)) {
    auto lexeme = VXL_TRY(number_lexeme());
    bool integer = lexeme.find_first_of(".eE") == std::string::npos;
    return fmt::format("{} `{}`", integer ? "integer" : "floating point", lexeme);
  }
  if (c == '[' || c == '{') {
    // This does not call back and forth without end: skip handles brackets itself and comes back
    // here only for values that are not containers.
    VXL_TRY(skip());
    return std::string(c == '[' ? "sequence" : "map");
  }
  for (std::string_view word : {"true", "false", "null"}) {
    if (m_text.substr(m_pos, word.size()) == word) {
      m_pos += word.size();
      if (word == "null") return std::string("null");
      return fmt::format("boolean `{}`", word);
    }
  }
  return std::unexpected(error("expected value"));
}

std::string Reader::invalid_type(std::string_view found, std::string_view expected) const {
  return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

// Never succeeds: it returns either the type mismatch or the syntax error met while describing the
// value. The string result type lets string() return it directly; callers with other types pass on
// its error.
Result<std::string> Reader::unexpected_here(std::string_view expected) {
  auto found = VXL_TRY(describe_value());
  return std::unexpected(invalid_type(found, expected));
}

Result<std::string> Reader::string(std::string_view expected) {
  skip_white();
  if (!at_end() && m_text[m_pos] == '"') return raw_string();
  return unexpected_here(expected);
}

Result<std::optional<std::string>> Reader::optional_string() {
  skip_white();
  // At the end of the text substr gives an empty view, so this comparison needs no end check.
  if (m_text.substr(m_pos, 4) == "null") {
    m_pos += 4;
    return std::optional<std::string>{};
  }
  if (!at_end() && m_text[m_pos] == '"') {
    auto text = VXL_TRY(raw_string());
    return std::optional<std::string>(std::move(text));
  }
  auto refused = unexpected_here("a string");
  return std::unexpected(refused.error());
}

// Accepts plain whole numbers only. "1e3" and "1.0" are refused as floating point even though
// their values are whole.
Result<std::uint64_t> Reader::u64() {
  skip_white();
  if (at_end() || (m_text[m_pos] != '-' && !is_digit(m_text[m_pos]))) {
    auto refused = unexpected_here("u64");
    return std::unexpected(refused.error());
  }
  auto lexeme = VXL_TRY(number_lexeme());
  if (lexeme.find_first_of(".eE") != std::string::npos)
    return std::unexpected(invalid_type(fmt::format("floating point `{}`", lexeme), "u64"));
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
  // Refuses any minus sign, "-0" included, and values that do not fit: 18446744073709551616 is one
  // too many.
  if ((lexeme)[0] == '-' || ec != std::errc{} || end != lexeme.data() + lexeme.size())
    return std::unexpected(error(fmt::format("invalid value: integer `{}`, expected u64", lexeme)));
  return value;
}

// Follows the same steps as u64 with the smaller range, so 4294967296 is refused rather than cut
// down to 0.
Result<std::uint32_t> Reader::u32() {
  skip_white();
  if (at_end() || (m_text[m_pos] != '-' && !is_digit(m_text[m_pos]))) {
    auto refused = unexpected_here("u32");
    return std::unexpected(refused.error());
  }
  auto lexeme = VXL_TRY(number_lexeme());
  if (lexeme.find_first_of(".eE") != std::string::npos)
    return std::unexpected(invalid_type(fmt::format("floating point `{}`", lexeme), "u32"));
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
  if ((lexeme)[0] == '-' || ec != std::errc{} || end != lexeme.data() + lexeme.size())
    return std::unexpected(error(fmt::format("invalid value: integer `{}`, expected u32", lexeme)));
  return value;
}

// Returns true with the cursor before an element, or false once the closing bracket is consumed.
// The caller starts with first set to true; it is cleared here, and from then on a comma is
// required.
Result<bool> Reader::next_element(bool& first) {
  skip_white();
  if (at_end()) return std::unexpected(error("EOF while parsing a list"));
  if (m_text[m_pos] == ']') {
    ++m_pos;
    return false;
  }
  if (!first) {
    if (m_text[m_pos] != ',') return std::unexpected(error("expected `,` or `]`"));
    ++m_pos;
    skip_white();
    // Without this check "[1,]" would be reported as a missing value. If the text ends after the
    // comma, the reader of the next element reports it.
    if (!at_end() && m_text[m_pos] == ']') return std::unexpected(error("trailing comma"));
  }
  first = false;
  return true;
}

Result<std::vector<std::string>> Reader::strings() {
  skip_white();
  if (at_end() || m_text[m_pos] != '[') {
    auto refused = unexpected_here("a sequence");
    return std::unexpected(refused.error());
  }
  ++m_pos;
  std::vector<std::string> out;
  bool first = true;
  for (;;) {
    auto more = VXL_TRY(next_element(first));
    if (!more) return out;
    // Each element must be a string; a null or a number ends the whole list with an error.
    auto text = VXL_TRY(string());
    out.push_back(std::move(text));
  }
}

Result<void> Reader::skip() { return skip_depth(0); }

Result<void> Reader::skip_depth(int depth) {
  skip_white();
  if (at_end()) return std::unexpected(error("EOF while parsing a value"));
  char c = m_text[m_pos];
  if (c == '[' || c == '{') {
    // The outermost container has depth 0, so 128 nested levels pass and the 129th is refused.
    if (depth >= kDepthLimit) return std::unexpected(error("recursion limit exceeded"));
    ++m_pos;
    bool first = true;
    if (c == '[') {
      for (;;) {
        auto more = VXL_TRY(next_element(first));
        if (!more) return {};
        auto inner = skip_depth(depth + 1);
        if (!inner) return inner;
      }
    }
    for (;;) {
      auto key = VXL_TRY(next_key(first));
      if (!key) return {};
      auto inner = skip_depth(depth + 1);
      if (!inner) return inner;
    }
  }
  // The description itself is not needed; the call moves the cursor past the value and checks its
  // syntax.
  auto described = VXL_TRY(describe_value());
  return {};
}

Result<void> Reader::begin_map() {
  skip_white();
  if (at_end() || m_text[m_pos] != '{') {
    auto refused = unexpected_here("a map");
    return std::unexpected(refused.error());
  }
  ++m_pos;
  return {};
}

// Returns the key with its colon already consumed, so the value comes next, or an empty optional
// once the closing brace is passed. Repeated keys are not noticed here; read_record looks for
// them.
Result<std::optional<std::string>> Reader::next_key(bool& first) {
  skip_white();
  if (at_end()) return std::unexpected(error("EOF while parsing an object"));
  if (m_text[m_pos] == '}') {
    ++m_pos;
    return std::optional<std::string>{};
  }
  if (!first) {
    if (m_text[m_pos] != ',') return std::unexpected(error("expected `,` or `}`"));
    ++m_pos;
    skip_white();
    if (!at_end() && m_text[m_pos] == '}') return std::unexpected(error("trailing comma"));
  }
  first = false;
  skip_white();
  if (at_end() || m_text[m_pos] != '"') return std::unexpected(error("key must be a string"));
  auto key = VXL_TRY(raw_string());
  VXL_TRY(expect(':'));
  return std::optional<std::string>(std::move(key));
}

// Consumes white space but not the bracket. 0 stands both for the end of the text and for a value
// that is no container.
char Reader::peek_container() {
  skip_white();
  if (at_end()) return 0;
  char c = m_text[m_pos];
  return c == '{' || c == '[' ? c : 0;
}

Result<void> Reader::finish() {
  skip_white();
  if (!at_end()) {
    // Stepping over the stray character makes the column include it: "{}x" is reported at column
    // 3.
    ++m_pos;
    return std::unexpected(error("trailing characters"));
  }
  return {};
}

Field string_field(std::string_view key, std::string& out) {
  // The field keeps a reference to out, which must outlive it. out is assigned only after the
  // string was read in full, so a bad value leaves it as it was.
  return Field{.key = key, .required = true, .read = [&out](Reader& reader) -> Result<void> {
                 auto value = VXL_TRY(reader.string());
                 out = std::move(value);
                 return {};
               }};
}

// Fills the fields from either an object, matched by key in any order, or an array, matched by
// position. Fields read before a failure keep their new values, so callers should drop the target
// on error, as parse_receipt does.
Result<void> read_record(Reader& reader, std::string_view name, std::span<const Field> fields) {
  char open = reader.peek_container();
  if (open == 0) {
    // At the end of the text describe_value fails first, so the message speaks of the end of input
    // rather than of a wrong type.
    auto found = VXL_TRY(reader.describe_value());
    return std::unexpected(reader.error(fmt::format("invalid type: {}, expected struct {}", found, name)));
  }
  auto begun = reader.expect(open);
  if (!begun) return begun;
  if (open == '[') {
    bool first = true;
    bool ended = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!ended) {
        auto more = VXL_TRY(reader.next_element(first));
        ended = !more;
      }
      // An array may stop early only if the fields left over are optional. Three texts for seven
      // required fields stop at i = 3 with "invalid length 3".
      if (ended) {
        if (fields[i].required)
          return std::unexpected(reader.error(
              fmt::format("invalid length {}, expected struct {} with {} elements", i, name, fields.size())));
        continue;
      }
      auto read = fields[i].read(reader);
      if (!read) return read;
    }
    // With the fields used up, only the closing bracket may follow; one more element is reported
    // as a length of fields.size() + 1.
    if (!ended) {
      auto more = VXL_TRY(reader.next_element(first));
      if (more)
        return std::unexpected(reader.error(fmt::format("invalid length {}, expected struct {} with {} elements",
                                                        fields.size() + 1, name, fields.size())));
    }
    return {};
  }
  std::vector<bool> seen(fields.size(), false);
  bool first = true;
  for (;;) {
    auto key = VXL_TRY(reader.next_key(first));
    if (!key) break;
    std::size_t index = 0;
    while (index < fields.size() && fields[index].key != *key) ++index;
    if (index == fields.size()) {
      // An unknown key is ignored, but its value must still be valid JSON and within the depth
      // limit.
      auto skipped = reader.skip();
      if (!skipped) return skipped;
      continue;
    }
    // Only known keys are checked for repeats; without this, the later value would silently
    // replace the earlier one.
    if (seen[index]) return std::unexpected(reader.error(fmt::format("duplicate field `{}`", *key)));
    seen[index] = true;
    auto read = fields[index].read(reader);
    if (!read) return read;
  }
  // Missing fields can be judged only once the object has closed, because keys may come in any
  // order. The first one in field order is named.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i])
      return std::unexpected(reader.error(fmt::format("missing field `{}`", fields[i].key)));
  }
  return {};
}

Result<void> read_document(std::string_view text, std::string_view name, std::span<const Field> fields) {
  Reader reader(text);
  auto read = read_record(reader, name, fields);
  if (!read) return read;
  // read_record stops right after the closing bracket, so this call is what refuses text behind
  // the record.
  return reader.finish();
}

// Appends to out rather than replacing it. Only quotes, backslashes and control characters are
// escaped, and other bytes pass unchanged, so UTF-8 in the text stays as it was and raw_string can
// read the result back.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace vxl::tool_install::strict
