#include <array>
#include <optional>
#include <string>

#include "shell/assets/asset_table.hpp"

namespace vxl::assets {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape stays as written: such a path is in no slot and ends at the page.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::optional<Served> serve(const AssetTable& table, std::string_view request_path) {
  // The request path starts with "/" like the keys; strip it so the fallbacks can append
  // to a bare name ("/" + "page" + ".html") without doubling it.
  if (request_path.starts_with('/')) request_path.remove_prefix(1);
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decoded(request_path);
  if (path.empty()) path = "index.html";

  const std::array<std::string, 4> tries{"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const std::string& key : tries) {
    auto bytes = table.get(key);
    if (!bytes) continue;
    std::string type = content_type_for(key, *bytes);
    return Served{.key = key, .body = std::move(*bytes), .content_type = std::move(type)};
  }
  return std::nullopt;
}

}  // namespace vxl::assets
