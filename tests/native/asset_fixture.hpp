#pragma once
// The asset table built from tests/fixtures/dist by the same generator as the program's.
#include <filesystem>

#include "shell/assets/asset_table.hpp"

namespace vxl::test {

const assets::TableData& fixture_assets();

inline std::filesystem::path fixture_dist() { return VXL_FIXTURE_DIST; }

// A table of exactly one entry: with one slot and one pair every key hashes to that entry,
// so any hash key and displacement will do.
struct OneEntryTable {
  explicit OneEntryTable(const assets::Entry& only) : entry(only) {}
  OneEntryTable(const OneEntryTable&) = delete;  // data points into this object

  assets::Displacement pair{0, 0};
  assets::Entry entry;
  assets::TableData data{.hash_key = 1,
                         .displacements = &pair,
                         .displacement_count = 1,
                         .entries = &entry,
                         .entry_count = 1,
                         .script_hashes = nullptr,
                         .script_hash_count = 0};
};

}  // namespace vxl::test
