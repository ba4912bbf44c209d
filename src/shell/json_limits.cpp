#include "shell/json_limits.hpp"

#include <fmt/format.h>

namespace vxl {

std::expected<void, std::string> check_json_depth(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped byte never ends the string
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth)
        return std::unexpected(fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth));
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return {};
}

std::expected<Json, std::string> parse_json(std::string_view text) {
  if (auto depth = check_json_depth(text); !depth) return std::unexpected(depth.error());
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace vxl
