#include "conversion_files/json_error_text.hpp"

#include <fmt/format.h>

#include <string_view>

namespace vxl::conversion_files {

std::string json_error_text(const Json::exception& error) {
  // The library writes "[json.exception.parse_error.101] parse error at line 1, column 2: <what
  // went wrong>"; the bracketed id means nothing to a user and the position goes last.
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    auto close = text.find("] ");
    if (close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  constexpr std::string_view kAt = "parse error at line ";
  if (text.starts_with(kAt)) {
    auto rest = text.substr(kAt.size());
    auto comma = rest.find(", column ");
    auto colon = rest.find(": ");
    if (comma != std::string_view::npos && colon != std::string_view::npos && comma < colon) {
      auto line = rest.substr(0, comma);
      auto column = rest.substr(comma + 9, colon - comma - 9);
      return fmt::format("{} at line {} column {}", rest.substr(colon + 2), line, column);
    }
  }
  constexpr std::string_view kParse = "parse error: ";
  if (text.starts_with(kParse)) text.remove_prefix(kParse.size());
  return std::string(text);
}

}  // namespace vxl::conversion_files
