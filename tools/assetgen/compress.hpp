#pragma once
// Brotli compression of the front end's files, spread over threads.
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "dist.hpp"
#include "platform/result.hpp"

namespace vxl::assetgen {

// The window of every stream in the table: 4 MiB, which the run-time decoder allows for.
inline constexpr int k_window_bits = 22;

// One complete Brotli stream per file, in the files' order. Every stream is decoded again
// and compared with the file before it is accepted, so a table that builds always serves
// the exact bytes.
Result<std::vector<std::string>> compress_all(std::span<const DistFile> files, int quality, unsigned threads);

}  // namespace vxl::assetgen
