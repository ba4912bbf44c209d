// The program's own table, built from the front end: a smoke test that the generator's output
// links and reads back, whatever the front end holds today.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "shell/assets/asset_table.hpp"

namespace {

using vxl::assets::AssetTable;

TEST(EmbeddedAssets, EveryKeyRoundTripsAndThePageIsThere) {
  const AssetTable table(vxl::assets::embedded_table());
  std::size_t visited = 0, scripts = 0;
  table.for_each([&](std::string_view key, const std::vector<std::uint8_t>& bytes) {
    ++visited;
    if (key.ends_with(".js") || key.ends_with(".mjs")) ++scripts;
    const auto* entry = table.find(key);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(entry->decoded_len, bytes.size()) << key;
    EXPECT_EQ(table.get(key), bytes) << key;
  });
  EXPECT_EQ(visited, table.size());
  EXPECT_EQ(table.csp_hashes("/index.html").size(), scripts);

  const auto page = vxl::assets::serve(table, "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->key, "/index.html");
  EXPECT_EQ(page->content_type, "text/html");
  EXPECT_FALSE(page->body.empty());
}

}  // namespace
