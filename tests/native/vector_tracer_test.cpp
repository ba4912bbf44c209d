// The tracer's path data and outlines: compact relative path text that lands exactly on its
// rounded points, and small pictures with holes, islands and diagonal touches that render back
// as they were.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "vector/path_data.hpp"
#include "vector/tracer.hpp"
#include "vector_fixture.hpp"

namespace vxl::vector {
namespace {

using test::Scratch;

TEST(PathData, WritesShortRelativeStepsOfTheRoundedPoints) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> precision;
    std::function<void(PathData&)> draw;
    const char* expected;
  };
  const std::vector<Case> cases = {
      // Rounded positions 0.33, 0.67, 1 (not steps of 0.33 that end at 0.99).
      {"no drift", 2,
       [](PathData& d) {
         d.move_to({0, 0});
         d.line_to({1.0 / 3, 1});
         d.line_to({2.0 / 3, 0});
         d.line_to({1, 1});
         d.close();
       },
       "M0 0l.33 1 .34-1 .33 1z"},
      {"signs and points separate numbers", 1,
       [](PathData& d) {
         d.move_to({10.5, 20});
         d.line_to({10, 19.5});
         d.cubic_to({10.5, 19}, {9, 18.25}, {12, 20});
         d.line_to({12.5, 20.5});
         d.close();
       },
       "M10.5 20l-.5-.5c.5-.5-1-1.2 2 .5l.5.5z"},
      {"lines going on merge, turning back does not", 0,
       [](PathData& d) {
         d.move_to({0, 0});
         d.line_to({3, 0});
         d.line_to({7, 0});
         d.line_to({2, 0});
         d.line_to({4, 2});
         d.line_to({6, 4});
         d.line_to({6, 9});
         d.close();
       },
       "M0 0h7-5l4 4v5z"},
      {"a second outline starts from the first one's start", 0,
       [](PathData& d) {
         d.move_to({5, 5});
         d.line_to({9, 5});
         d.line_to({9, 9});
         d.close();
         d.move_to({6, 7});
         d.line_to({7, 7});
         d.line_to({7, 8});
         d.close();
       },
       "M5 5h4v4zm1 2h1v1z"},
      {"without a precision: the shortest exact text", std::nullopt,
       [](PathData& d) {
         d.move_to({0.125, 1});
         d.line_to({0.25, 3});
         d.close();
       },
       "M.125 1l.125 2z"},
  };
  for (const auto& c : cases) {
    PathData d(c.precision);
    c.draw(d);
    EXPECT_EQ(d.text(), c.expected) << c.name;
  }
}

// Pictures drawn from text rows: '#' ink, anything else paper.
Image picture(const std::vector<std::string>& rows, std::uint32_t scale) {
  auto h = static_cast<std::uint32_t>(rows.size()) * scale, w = static_cast<std::uint32_t>(rows[0].size()) * scale;
  return test::filled(w, h, [&](std::uint32_t x, std::uint32_t y) {
    bool ink = rows[y / scale][x / scale] == '#';
    return ink ? std::array<std::uint8_t, 4>{0, 0, 0, 255} : std::array<std::uint8_t, 4>{255, 255, 255, 255};
  });
}

TEST(Tracer, SmallPicturesRenderBackAsTheyWere) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"ring with an island",
       {"........", ".######.", ".#....#.", ".#.##.#.", ".#.##.#.", ".#....#.", ".######.", "........"}},
      {"diagonal touches", {"##....", "##....", "..##..", "..##..", "....##", "....##"}},
      {"shapes on every edge", {"###..###", "#......#", "........", "#......#", "###..###"}},
      {"a chequer", {"#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#"}},
      {"all ink", {"####", "####"}},
      {"all paper", {"....", "...."}},
  };
  Scratch dir;
  // Square-cornered shapes whose sides are at least two pixels long keep their corners in every
  // curve mode: they render back exactly.
  const std::vector<std::vector<std::string>> modes = {
      {"vectorize_preset=bw", "vectorize_mode=pixel", "vectorize_filter_speckle=0"},
      {"vectorize_preset=bw", "vectorize_mode=polygon", "vectorize_filter_speckle=0"},
      {"vectorize_preset=bw", "vectorize_filter_speckle=0"},
  };
  for (const auto& mode : modes) {
    for (const auto& c : cases) {
      auto image = picture(c.rows, 2);
      auto options = read_trace_options(mode);
      ASSERT_TRUE(options);
      auto svg = trace(image, *options);
      ASSERT_TRUE(svg) << c.name;
      auto back = render_svg_document(*svg, dir / "picture.svg");
      ASSERT_TRUE(back) << c.name;
      EXPECT_EQ(test::psnr_on_white(*back, image), 99) << mode[1] << ": " << c.name << "\n" << *svg;
    }
  }
}

// Specks of ink and holes in ink smaller than the speckle area take the colour around them,
// smallest first; what is as large stays. Ink touching at a corner counts as one area. Pixel outlines show it exactly.
TEST(Tracer, BlackAndWhiteSpecksTakeTheColourAroundThem) {
  struct Case {
    const char* name;
    std::vector<std::string> rows, expected;
  };
  // Speckle filter 3: areas under 9 pixels go.
  const std::vector<Case> cases = {
      {"a speck of ink on paper",
       {"......", ".##...", "......", "..###.", "..###.", "..###."},
       {"......", "......", "......", "..###.", "..###.", "..###."}},
      {"a hole in ink", {"#####", "#..##", "#####"}, {"#####", "#####", "#####"}},
      // The speck goes first and makes the hole around it large enough to stay.
      {"a speck inside a hole",
       {"######", "#...##", "#.#.##", "#...##", "######"},
       {"######", "#...##", "#...##", "#...##", "######"}},
      // Ink touching at a corner is one area: the corner pixels stay with the square, the lone
      // pixel goes.
      {"ink touching at a corner",
       {"#.......", ".#......", "..###...", "..###...", "..###...", "#.......", "........"},
       {"#.......", ".#......", "..###...", "..###...", "..###...", "........", "........"}},
      {"a stroke one pixel wide along a diagonal",
       {"#.........", ".#........", "..#.......", "...#......", "....#.....", ".....#....", "......#...", ".......#..",
        "........#.", ".........."},
       {"#.........", ".#........", "..#.......", "...#......", "....#.....", ".....#....", "......#...", ".......#..",
        "........#.", ".........."}},
      // Paper is not: a diagonal of ten paper pixels is ten holes of one pixel.
      {"paper touching at a corner",
       {"############", "#.##########", "##.#########", "###.########", "####.#######", "#####.######", "######.#####",
        "#######.####", "########.###", "#########.##", "##########.#", "############"},
       {"############", "############", "############", "############", "############", "############", "############",
        "############", "############", "############", "############", "############"}},
  };
  auto options = read_trace_options({"vectorize_preset=bw", "vectorize_mode=pixel", "vectorize_filter_speckle=3"});
  ASSERT_TRUE(options);
  Scratch dir;
  for (const auto& c : cases) {
    auto svg = trace(picture(c.rows, 1), *options);
    ASSERT_TRUE(svg) << c.name;
    auto back = render_svg_document(*svg, dir / "specks.svg");
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(test::psnr_on_white(*back, picture(c.expected, 1)), 99) << c.name << "\n" << *svg;
  }
}

// A disc's outline is a staircase of some 250 pixel edges; its spline is a handful of curve
// pieces that still render it closely.
TEST(Tracer, ASmoothOutlineTakesAFewCurvePieces) {
  auto disc = test::filled(100, 100, [](std::uint32_t x, std::uint32_t y) {
    double dx = x + 0.5 - 50, dy = y + 0.5 - 50;
    return dx * dx + dy * dy < 40 * 40 ? std::array<std::uint8_t, 4>{0, 0, 0, 255}
                                       : std::array<std::uint8_t, 4>{255, 255, 255, 255};
  });
  auto options = read_trace_options({"vectorize_preset=bw"});
  ASSERT_TRUE(options);
  auto svg = trace(disc, *options);
  ASSERT_TRUE(svg);
  auto d = svg->substr(svg->find(" d=\"") + 4);
  d = d.substr(0, d.find('"'));
  EXPECT_LT(d.size(), 400u) << d;
  Scratch dir;
  auto back = render_svg_document(*svg, dir / "disc.svg");
  ASSERT_TRUE(back);
  EXPECT_GT(test::psnr_on_white(*back, disc), 25.5);
}

}  // namespace
}  // namespace vxl::vector
