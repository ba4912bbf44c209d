#pragma once
// Reading a built front-end folder into the files the asset table will hold.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>
#include "platform/result.hpp"

namespace vxl::assetgen {

struct DistFile {
  std::string key;    // "/" + the path below the folder, "/"-separated
  std::string bytes;  // the file's exact contents
};

// Every regular file below the folder, sorted bytewise by key so the table, the hash order
// and the output are the same on every machine. Links are not followed: the table holds
// what the front-end build wrote, nothing it points at.
Result<std::vector<DistFile>> read_dist(const std::filesystem::path& folder);

}  // namespace vxl::assetgen
