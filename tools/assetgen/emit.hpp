#pragma once
// The generated sources of an embedded asset table: the blob, the assembler file that puts it
// into the program image, and the C++ table that points into it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "dist.hpp"
#include "perfect_hash_builder.hpp"
#include "platform/result.hpp"

namespace vxl::assetgen {

struct TableInput {
  std::span<const DistFile> files;
  std::span<const std::string> streams;  // one per file
  const PerfectHash& index;
  std::span<const std::string> script_hashes;
};

struct GeneratedSources {
  std::string blob;       // assets.bin: each slot's key followed by its stream
  std::string assembly;   // assets.S
  std::string table_cpp;  // assets.cpp
};

// `function` is the qualified name of the accessor the table gets, such as
// "vxl::assets::embedded_table"; `blob_path` is where assets.bin will stand (the assembler
// reads it from there). Fails for a name that is no C++ identifier path.
Result<GeneratedSources> generate_sources(const TableInput& input, std::string_view function,
                                          const std::filesystem::path& blob_path);

}  // namespace vxl::assetgen
