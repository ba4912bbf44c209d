#pragma once
// The asset table built from tests/fixtures/dist by the same generator as the program's.
#include <filesystem>

#include "shell/assets/asset_table.hpp"

namespace vxl::test {

const assets::TableData& fixture_assets();

inline std::filesystem::path fixture_dist() { return VXL_FIXTURE_DIST; }

}  // namespace vxl::test
