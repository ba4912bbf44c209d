#pragma once
// A strict pull reader of JSON records with exact refusals. The catalogue, receipts and
// ownership records are read field by field so that a known key given twice, the first
// missing field, a wrong type and a record given as an array by position each get their own
// sentence, followed by where the reader stopped (" at line <l> column <c>"). A byte-order
// mark is not white space, strings must be valid UTF-8, and nothing but white space may follow
// the value.
//
// A record is read by a table of fields in declaration order; each field has a reader that
// consumes its value. Unknown keys are skipped whatever their value.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace vxl::tool_install::strict {

class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}

  // Values.
  [[nodiscard]] Result<std::string> string(std::string_view expected = "a string");
  [[nodiscard]] Result<std::optional<std::string>> optional_string();
  [[nodiscard]] Result<std::uint32_t> u32();
  [[nodiscard]] Result<std::uint64_t> u64();
  [[nodiscard]] Result<std::vector<std::string>> strings();
  // Any value, dropped.
  [[nodiscard]] Result<void> skip();
  // An object whose member values are read by `value`; a key given twice keeps the later one.
  template <class T, class F>
  [[nodiscard]] Result<std::map<std::string, T>> map(F&& value) {
    std::map<std::string, T> out;
    VXL_TRY(begin_map());
    bool first = true;
    for (;;) {
      auto key = VXL_TRY(next_key(first));
      if (!key) break;
      auto read = VXL_TRY(value(*this));
      out.insert_or_assign(std::move(*key), std::move(read));
    }
    return out;
  }

  // After the one top-level value: only white space may follow.
  [[nodiscard]] Result<void> finish();

  // The refusal with the position the reader stopped at.
  std::string error(std::string_view message) const;

  // Record plumbing (see read_record).
  [[nodiscard]] Result<void> begin_map();
  // The next member's key, none at the closing brace. `first` is cleared.
  [[nodiscard]] Result<std::optional<std::string>> next_key(bool& first);
  // '{' or '[' after white space, without consuming it; 0 at anything else.
  char peek_container();
  // The value at the cursor described as the reader's errors show it ("string \"x\"",
  // "integer `5`", "sequence", ...), consuming it.
  [[nodiscard]] Result<std::string> describe_value();
  [[nodiscard]] Result<void> expect(char c);
  // True and consumes ',' before the next element, false at the closing ']'.
  [[nodiscard]] Result<bool> next_element(bool& first);

 private:
  void skip_white();
  bool at_end() const { return m_pos >= m_text.size(); }
  [[nodiscard]] Result<std::string> raw_string();
  [[nodiscard]] Result<std::string> number_lexeme();
  [[nodiscard]] Result<void> skip_depth(int depth);
  std::string invalid_type(std::string_view found, std::string_view expected) const;
  [[nodiscard]] Result<std::string> unexpected_here(std::string_view expected);

  std::string_view m_text;
  std::size_t m_pos = 0;
};

// One field of a record.
struct Field {
  std::string_view key;
  bool required = true;
  std::function<Result<void>(Reader&)> read;
};

// A required text field read into `out`.
Field string_field(std::string_view key, std::string& out);

// Reads one record at the cursor: an object by key or an array by position. `name` is the
// record's name in the refusals ("Manifest").
[[nodiscard]] Result<void> read_record(Reader& reader, std::string_view name, std::span<const Field> fields);

// A whole document holding one record and nothing else.
[[nodiscard]] Result<void> read_document(std::string_view text, std::string_view name, std::span<const Field> fields);

// Compact JSON string literal: quotation mark, reverse solidus and control characters escaped,
// everything else as it is.
void append_quoted(std::string& out, std::string_view text);

}  // namespace vxl::tool_install::strict
