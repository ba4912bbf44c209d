#pragma once
// The slot arithmetic of the asset table's compress-hash-displace index. The generator and
// the run-time lookup both use these two functions, so they can never disagree on a slot.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/assets/asset_table.hpp"
#include "shell/assets/siphash.hpp"

namespace vxl::assets {

struct KeyHash {
  std::uint32_t g;   // picks the displacement pair
  std::uint32_t f1;  // scaled by d1
  std::uint32_t f2;  // added as is
};

constexpr KeyHash hash_key_text(std::uint64_t hash_key, std::string_view key) {
  const Hash128 h = siphash128<1, 3>(0, hash_key, key);
  return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1), static_cast<std::uint32_t>(h.h2)};
}

// The arithmetic wraps at 2^32 on purpose: the stored displacements were chosen with it.
constexpr std::size_t slot_of(const KeyHash& h, const Displacement& d, std::size_t entry_count) {
  const std::uint32_t mixed = d.d2 + h.f1 * d.d1 + h.f2;
  return mixed % entry_count;
}

}  // namespace vxl::assets
