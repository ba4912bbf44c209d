#include <array>
#include <optional>
#include <string>

#include "platform/percent_decoding.hpp"
#include "shell/assets/asset_table.hpp"

namespace vxl::assets {

std::optional<Served> serve(const AssetTable& table, std::string_view request_path) {
  // The request path starts with "/" like the keys; strip it so the fallbacks can append
  // to a bare name ("/" + "page" + ".html") without doubling it.
  if (request_path.starts_with('/')) request_path.remove_prefix(1);
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  // A malformed escape stays as written: such a path is in no slot and ends at the page.
  std::string path = platform::percent_decoded(request_path);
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
