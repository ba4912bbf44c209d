#pragma once
// One run of the asset generator: read the folder, and unless the cache says nothing
// changed, hash the scripts, compress, index and write the table's sources.
#include <expected>
#include <filesystem>
#include <string>
#include "platform/result.hpp"

namespace vxl::assetgen {

struct GeneratorOptions {
  std::filesystem::path dist;
  std::filesystem::path out;  // receives assets.bin, assets.S, assets.cpp and assets.digest
  std::string function;       // the accessor's qualified name
  int quality = 9;            // Brotli quality, 0 to 11
  unsigned jobs = 1;          // compression threads
};

enum class Outcome { Written, Unchanged };

struct Report {
  Outcome outcome;
  std::size_t files = 0;
  std::size_t plain_bytes = 0;       // zero when unchanged
  std::size_t compressed_bytes = 0;  // zero when unchanged
  std::size_t script_hashes = 0;     // zero when unchanged
};

Result<Report> generate(const GeneratorOptions& options);

}  // namespace vxl::assetgen
