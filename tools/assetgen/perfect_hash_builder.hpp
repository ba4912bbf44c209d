#pragma once
// Choosing the hash key and displacements of the asset table's index.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "shell/assets/asset_table.hpp"
#include "platform/result.hpp"

namespace vxl::assetgen {

struct PerfectHash {
  std::uint64_t hash_key;
  std::vector<assets::Displacement> displacements;
  std::vector<std::size_t> key_in_slot;  // slot -> index into the keys
};

// Compress-hash-displace: about five keys per displacement pair; buckets are placed largest
// first, each with the first (d1, d2) that puts all its keys into free slots. Hash keys come
// from a fixed-seed generator, so the same keys always give the same table; when a key fails
// (two keys of one bucket that no displacement separates), the next one is tried.
Result<PerfectHash> build_perfect_hash(std::span<const std::string> keys);

}  // namespace vxl::assetgen
