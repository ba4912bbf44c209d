#pragma once
// What the program's URL schemes answer: the embedded front end on vxl://localhost/ and files
// of the asset scope on vxl-asset://localhost/.
#include "shell/asset_scope.hpp"
#include "shell/assets/asset_table.hpp"
#include "shell/scheme.hpp"

namespace vxl::app {

shell::SchemeResponse serve_front_end(const assets::AssetTable& table, const shell::SchemeRequest& request);
shell::SchemeResponse serve_asset_file(const shell::AssetScope& scope, const shell::SchemeRequest& request);

}  // namespace vxl::app
