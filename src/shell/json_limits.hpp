#pragma once
// Every JSON text that comes from outside the program is read through here: bridge messages,
// binary-channel arguments, store files, dialog answers, helper requests and answers, and the
// records the program downloads. nlohmann's reader builds values of any depth, and copying,
// comparing or printing a value recurses once per level, so a text nested 100,000 deep ends
// the process with a stack overflow on the first copy. A linear scan of the bytes refuses such
// a text before any value is built.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl {

// Far beyond any record the program reads or writes; a few kilobytes of stack per level
// stays well inside the smallest thread stack.
inline constexpr std::size_t kMaxJsonDepth = 256;
// Members of one object, and the members and items of all objects and arrays of one text. The
// settings hold a few dozen keys and a bridge call a handful; finding a key in an object is a
// walk through its members, and each value held costs tens of bytes beside its text.
inline constexpr std::size_t kMaxJsonMembers = 10'000;
inline constexpr std::size_t kMaxJsonValues = 1'000'000;

// One sentence when `text` nests arrays and objects deeper than kMaxJsonDepth (brackets inside
// strings do not count). Syntax is not checked here.
[[nodiscard]] Result<void> check_json_depth(std::string_view text);

// Parses `text` after the depth check, in time linear in its size (a repeated key keeps its
// first place and takes the last value, as nlohmann's own reader does). The error is the depth
// sentence, the members sentence, or nlohmann's description of the syntax error.
[[nodiscard]] Result<Json> parse_json(std::string_view text);

// The same, telling a text over a bound (depth, members) from one that is no JSON.
struct JsonFailure {
  bool over_limit;
  std::string text;
};
[[nodiscard]] Result<Json, JsonFailure> read_json(std::string_view text);

}  // namespace vxl
