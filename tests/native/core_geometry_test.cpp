// The window arithmetic of the application core as pure functions: nearest preset, fitting a
// preset to a work area, the room a monitor offers, utility content fitting and the setup
// preview's side-by-side placement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "setup_window/side_by_side.hpp"
#include "utility_windows/utility_fit.hpp"
#include "window_preferences/preset.hpp"

using namespace vxl::window_preferences;
using vxl::utility_windows::fit_utility_height;

// A window needs no close match to get a preset: 100 × 100 still goes to SmallSquare, which is 500
// × 500. A side that is zero, negative, NaN or infinite is no size, and the answer is then empty
// instead of a default.
TEST(Presets, NearestPresetToASize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double w, h;
    std::optional<Preset> want;
  } cases[] = {
      {860, 340, Preset::Original},
      {860, 305, Preset::Original},
      {610, 610, Preset::Square},
      {590, 590, Preset::SmallSquare},
      {1000, 500, Preset::CompactLandscape},
      {800, 600, Preset::SquareWide},
      {100, 100, Preset::SmallSquare},
      {400, 500, Preset::SmallSquareTall},
      {0, 500, std::nullopt},
      {-1, 500, std::nullopt},
      {nan, 500, std::nullopt},
      {500, std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_window_preset(c.w, c.h), c.want) << c.w << " x " << c.h;
  // A positive denormal is a size like any other.
  EXPECT_TRUE(classify_window_preset(std::numeric_limits<double>::denorm_min(), 1).has_value());
}

// A preset that fits keeps its size. One that does not gives way to a smaller preset: Original is
// 860 wide, so in 800 × 600 it becomes CompactLandscape at 540 × 360. In 700 × 300 that one is too
// tall as well, so Original itself stays and is scaled down by 700 / 860.
TEST(Presets, FittingIntoAWorkArea) {
  struct Case {
    Preset preset;
    std::optional<Area> area;
    FittedPreset want;
  } cases[] = {
      {Preset::SquareWide, Area{800, 640}, {Preset::SquareWide, 800, 640}},  // bounds are inclusive
      {Preset::Square, Area{700, 700}, {Preset::SmallSquare, 500, 500}},
      {Preset::Original, Area{800, 600}, {Preset::CompactLandscape, 540, 360}},
      {Preset::Original, Area{700, 300}, {Preset::Original, 700, std::floor(305 * (700.0 / 860))}},
      {Preset::Square, Area{300, 200}, {Preset::Square, 200, 200}},
      {Preset::Square, Area{700, 0}, {Preset::Square, 720, 720}},  // no usable area
      {Preset::SmallSquare, std::nullopt, {Preset::SmallSquare, 500, 500}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_preset_size(c.preset, c.area), c.want) << preset_info(c.preset).wire;
  // The plain number pins what the table states as a formula: 305 × 700 / 860 is 248.26, and the
  // height is rounded down.
  EXPECT_EQ(fit_preset_size(Preset::Original, Area{700, 300}).height, 248);
}

TEST(Presets, RoomOfAMonitor) {
  // The room comes from the work area, not the full monitor: 1366 − 32 = 1334 wide and 728 − 64 =
  // 664 high.
  vxl::shell::Monitor plain{"m", {0, 0}, {1366, 768}, {0, 0}, {1366, 728}, 1};
  auto area = available_area(plain);
  ASSERT_TRUE(area);
  EXPECT_EQ(area->width, 1334);
  EXPECT_EQ(area->height, 664);
  // The scale is divided out before the margins come off: 2560 / 1.5 − 32 = 1674.67 and 1392 / 1.5
  // − 64 = 864. Subtracting first would give 1685.33 for the width.
  vxl::shell::Monitor scaled{"m", {0, 0}, {2560, 1440}, {0, 0}, {2560, 1392}, 1.5};
  area = available_area(scaled);
  ASSERT_TRUE(area);
  EXPECT_NEAR(area->width, 1674.67, 0.01);
  EXPECT_EQ(area->height, 864);
  // Here the margins eat up the whole 30 × 30 area, which yields no area at all and not a negative
  // one.
  vxl::shell::Monitor tiny{"m", {0, 0}, {30, 30}, {0, 0}, {30, 30}, 1};
  EXPECT_FALSE(available_area(tiny));
}

TEST(Presets, WireNames) {
  EXPECT_EQ(preset_name(Preset::SmallSquareWide), vxl::Json("small-square-wide"));
  EXPECT_EQ(read_preset(vxl::Json("compact-portrait")).value(), Preset::CompactPortrait);
  // Names are matched with their case, so `Square` is refused although `square` exists.
  EXPECT_EQ(read_preset(vxl::Json("Square")).error(),
            "unknown variant `Square`, expected one of `original`, `square`, `square-wide`, `square-tall`, "
            "`small-square`, `small-square-wide`, `small-square-tall`, `compact-landscape`, `compact-portrait`");
  EXPECT_FALSE(read_preset(vxl::Json(3)).has_value());
}

// The upper bound is the work height less the frame (outer − inner = 39) and a margin of 32: 1080
// − 39 − 32 = 1009. Without a monitor it is 800. On a work height of 300 the bound is 229, below
// the minimum of 460, and the bound wins; on 120 it would be 49 and is raised to 100.
TEST(UtilityFit, ContentHeights) {
  struct Case {
    const char* what;
    double requested, minimum, inner, outer;
    std::optional<double> work;
    std::optional<double> want;  // none: nothing to do
  } cases[] = {
      {"update below its minimum", 300, 460, 500, 539, 1080, 460},
      {"update above the screen", 1200, 460, 500, 539, 1080, 1009},
      {"rounded up to the minimum", 389.2, 390, 300, 339, 1080, 390},
      {"within a pixel", 390.4, 390, 390, 429, 1080, std::nullopt},
      {"no monitor", 2000, 390, 390, 429, std::nullopt, 800},
      {"zero is the lower bound", 0, 390, 500, 539, 1080, 390},
      {"minus zero counts as zero", -0.0, 390, 500, 539, 1080, 390},
      {"a small screen wins over the minimum", 600, 460, 300, 339, 300, 229},
      {"never below 100", 600, 460, 300, 339, 120, 100},
  };
  for (const auto& c : cases) {
    // The result has two layers: the outer one says whether the request was valid, the inner one
    // is empty when the window can stay as it is.
    auto got = fit_utility_height({c.requested, c.minimum, c.inner, c.outer, c.work});
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }
  for (double bad : {-1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(fit_utility_height({bad, 390, 390, 429, 1080}).error(), "Invalid window height");
  EXPECT_EQ(vxl::utility_windows::fit_minimum_height("update"), 460);
  for (const char* label : {"log", "settings", "tool-setup", "main"})
    EXPECT_FALSE(vxl::utility_windows::fit_minimum_height(label)) << label;
}

TEST(SetupPreview, SideBySide) {
  using vxl::setup_window::arrange_side_by_side;
  // 1366 × 728 with "original" at 860 × 305 and frames of 16 × 39: 426 pixels are too few.
  EXPECT_FALSE(arrange_side_by_side({{0, 0}, {1366, 728}, {16, 39}, {16, 39}, {860, 305}}));
  auto placed = arrange_side_by_side({{0, 0}, {1920, 1040}, {16, 39}, {16, 39}, {500, 500}});
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->setup_inner, (vxl::shell::Size{560, 760}));
  // In numbers: left is 402, so setup starts at 402 and main at 402 + 576 + 24 = 1002. Each window
  // is centred vertically by its own outer height, 799 and 539.
  double left = (1920 - (16 + 560) - 516 - 24) * 0.5;
  EXPECT_EQ(placed->setup_position, (vxl::shell::Position{left, (1040 - 799) * 0.5}));
  EXPECT_EQ(placed->main_position, (vxl::shell::Position{left + 16 + 560 + 24, (1040 - 539) * 0.5}));
  // Never closer than 16 pixels to the work area's left or top edge, offset by its origin.
  auto tight = arrange_side_by_side({{100, 50}, {1100, 700}, {0, 0}, {0, 0}, {500, 700}});
  // Setup gets the 1100 pixels less 500 for main and 48 for spacing, which is 552. Centring would
  // leave (1100 − 552 − 500 − 24) / 2 = 12 on the left, so the bound of 16 applies: 100 + 16 =
  // 116. Main follows at 116 + 552 + 24 = 692; it is as high as the work area, so its top is 50 +
  // 16 = 66.
  ASSERT_TRUE(tight);
  EXPECT_EQ(tight->setup_inner.width, 552);
  EXPECT_EQ(tight->setup_position, (vxl::shell::Position{116, 82}));
  EXPECT_EQ(tight->main_position, (vxl::shell::Position{692, 66}));
}
