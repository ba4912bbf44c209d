#pragma once
// What the program's URL schemes answer: the embedded front end on vxl://localhost/ and files
// of the asset scope on vxl-asset://localhost/.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "shell/asset_scope.hpp"
#include "shell/assets/asset_table.hpp"
#include "shell/scheme.hpp"
#include "platform/result.hpp"

namespace vxl::app {

shell::SchemeResponse serve_front_end(const assets::AssetTable& table, const shell::SchemeRequest& request);
// A file of the asset scope by its request path (percent-encoded), held open, or the refusing
// answer (400 bad path, 403 outside the scope or not a regular file, 404 missing). One rule for
// the scheme and for the web view's media source, which receives the descriptor.
struct OpenedAsset {
  std::shared_ptr<const shell::OpenFile> file;
  std::uint64_t size = 0;
  std::string resolved;
};
[[nodiscard]] Result<OpenedAsset, shell::SchemeResponse> open_asset_file(const shell::AssetScope& scope,
                                                                         std::string_view encoded_path);

// Answers with the file as it is read, so a Range request reads only its slice.
shell::SchemeResponse serve_asset_file(const shell::AssetScope& scope, const shell::SchemeRequest& request);

}  // namespace vxl::app
