// The application context built from the built-in configuration.
#include <gtest/gtest.h>

#include "app/context.hpp"

using namespace vxl::app;

// Pins the values of the built-in configuration, so a change there, such as a new version or
// window size, has to be made here too. Version parsing is checked separately on plain texts.
TEST(Context, BuiltInConfiguration) {
  auto context = build_app_context(nullptr);
  EXPECT_EQ(context.product_name, "Vextrel");
  EXPECT_EQ(context.version.text, "2.0.0");
  EXPECT_EQ(context.version.major, 2u);
  EXPECT_EQ(context.identifier, "co.vextrel.converter");
  ASSERT_EQ(context.windows.size(), 1u);
  const auto* main = window_config(context, "main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->title, "Vextrel");
  EXPECT_EQ(main->width, 860.0);
  EXPECT_EQ(main->height, 340.0);
  EXPECT_FALSE(main->center);
  EXPECT_TRUE(main->resizable);
  EXPECT_TRUE(main->drag_drop);
  EXPECT_FALSE(main->background_throttling);
  // Only "main" is configured; looking up another label gives null, not a default window.
  EXPECT_EQ(window_config(context, "log"), nullptr);
  ASSERT_EQ(context.updater.endpoints.size(), 1u);
  // The placeholders are still unfilled at this point, and only the end of the address is
  // compared.
  EXPECT_TRUE(context.updater.endpoints[0].ends_with(
      "/api/desktop/update?target={{target}}&arch={{arch}}&current={{current_version}}"));
  EXPECT_TRUE(context.updater.require_signed_version);
  EXPECT_EQ(context.updater.install_mode, "passive");
  EXPECT_TRUE(context.grants.allows("main", "plugin:fs|read_file"));
}

TEST(Context, VersionsParseOnlyAsMajorMinorPatch) {
  EXPECT_TRUE(parse_version("2.0.0").has_value());
  EXPECT_EQ(parse_version("10.20.30")->patch, 30u);
  // Exactly three numeric parts are accepted: "2..0" fails for its empty middle part, "v2.0.0" for
  // its prefix.
  for (const char* bad : {"2.0", "2.0.0.1", "2.0.x", "", "v2.0.0", "2..0"}) EXPECT_FALSE(parse_version(bad)) << bad;
}
