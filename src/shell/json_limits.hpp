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

namespace vxl {

// Far beyond any record the program reads or writes; a few kilobytes of stack per level
// stays well inside the smallest thread stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// One sentence when `text` nests arrays and objects deeper than kMaxJsonDepth (brackets inside
// strings do not count). Syntax is not checked here.
[[nodiscard]] std::expected<void, std::string> check_json_depth(std::string_view text);

// Parses `text` after the depth check. The error is the depth sentence or nlohmann's
// description of the syntax error.
[[nodiscard]] std::expected<Json, std::string> parse_json(std::string_view text);

}  // namespace vxl
