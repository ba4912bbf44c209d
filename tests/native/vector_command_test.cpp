// convert_vector_graphic through the bridge: on the task pool without a conversion id, in a
// real helper child under the caller's conversion with one, and its refusals.
#include <gtest/gtest.h>

#include <filesystem>

#include "conversion_jobs/registry.hpp"
#include "conversion_shell_fixture.hpp"
#include "vector_commands/vector_commands.hpp"
#include "vector_fixture.hpp"

namespace vxl::vector {
namespace {

using vxl::testing::ConversionShell;
using vxl::testing::fresh_id;
namespace fs = std::filesystem;

// The base class opens the two windows and owns the command table, so it has to be built before
// the constructor body can register the vector commands there. Tests share one scratch folder per
// shell for inputs and outputs.
struct VectorShell : ConversionShell {
  test::Scratch dir;
  VectorShell() : ConversionShell({"main", "other"}) {
    register_vector_commands(table, {.program = VXL_VECTOR_HELPER, .resident = true});
  }
  // The label names the calling window. It matters once a conversion id is passed, because a
  // conversion belongs to the window that began it.
  vxl::Result<vxl::Json> convert(Json args, const std::string& label = "main") {
    return call(label, "convert_vector_graphic", std::move(args));
  }
};

const char* kDrawing =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><rect x="5" y="5" width="20" height="20" fill="#123456"/></svg>)";

// The steps build on each other: a.png, written by the first call of the loop, is the source that
// both helper conversions trace later on.
TEST(VectorCommand, ConvertsWithAndWithoutAConversion) {
  VectorShell s;
  auto svg = s.dir.write("d.svg", kDrawing);
  // No id, a null id: the task pool.
  for (Json args : {Json{{"inputPath", svg}, {"outputPath", s.dir / "a.png"}, {"outputFormat", "png"}},
                    Json{{"inputPath", svg},
                         {"outputPath", s.dir / "b.png"},
                         {"outputFormat", "PNG"},
                         {"conversionId", nullptr},
                         {"extraArgs", nullptr}}}) {
    auto answer = s.convert(args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json(nullptr));
  }
  // This output was asked for as "PNG", so the format name is matched without regard to case, and
  // null for the optional arguments counts as leaving them out.
  EXPECT_EQ(*read_image_size(s.dir / "b.png", "png"), (ImageSize{40, 30}));
  // With an id: the helper child writes the output, options travel along.
  auto id = fresh_id();
  ASSERT_TRUE(s.call("main", "begin_conversion", Json{{"conversionId", id}}));
  // The drawing is filled with #123456, so the black fill found below can come only from the bw
  // preset, which shows that extraArgs reached the child.
  ASSERT_TRUE(s.convert({{"inputPath", s.dir / "a.png"},
                         {"outputPath", s.dir / "t.svg"},
                         {"outputFormat", "svg"},
                         {"extraArgs", {"--vectorize_preset=bw"}},
                         {"conversionId", id}}));
  auto traced = test::slurp(s.dir / "t.svg");
  EXPECT_NE(traced.find("<svg width=\"40\" height=\"30\""), std::string::npos);
  EXPECT_NE(traced.find("fill=\"#000000\""), std::string::npos);
  // A second run under the same id works because a finished helper does not end the conversion;
  // finish_conversion does. An empty extraArgs array is accepted like a missing one.
  ASSERT_TRUE(s.convert({{"inputPath", s.dir / "a.png"},
                         {"outputPath", s.dir / "e.svg"},
                         {"outputFormat", "svg"},
                         {"extraArgs", Json::array()},
                         {"conversionId", id}}));
  EXPECT_TRUE(s.call("main", "finish_conversion", Json{{"conversionId", id}}));
}

TEST(VectorCommand, FailuresReadTheSameInBothModes) {
  VectorShell s;
  auto png = s.dir / "p.png";
  // The picture has to be a readable PNG, so that the option and ownership refusals below cannot
  // be mistaken for a failure to open the source.
  ASSERT_TRUE(write_png_file(test::filled(2, 2,
                                          [](auto, auto) {
                                            return std::array<std::uint8_t, 4>{1, 2, 3, 255};
                                          }),
                             png));
  auto id = fresh_id();
  ASSERT_TRUE(s.call("main", "begin_conversion", Json{{"conversionId", id}}));
  struct Case {
    Json args;
    std::string message;
  };
  // One case is refused for its pair of formats and the other for an option value, so both kinds
  // of error text have to survive the trip through the helper unchanged.
  const std::vector<Case> cases = {
      {{{"inputPath", png}, {"outputPath", s.dir / "o"}, {"outputFormat", "pdf"}},
       "Unsupported vector conversion: png to pdf"},
      {{{"inputPath", png}, {"outputPath", s.dir / "o"}, {"outputFormat", "svg"}, {"extraArgs", {"vectorize_mode=x"}}},
       "Unknown Vectorizer curve mode: x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.convert(c.args).error(), c.message);
    // The same arguments go out again with only the id added, so a difference in the text can come
    // only from the way the conversion was run.
    auto with_id = c.args;
    with_id["conversionId"] = id;
    EXPECT_EQ(s.convert(with_id).error(), c.message);
  }
  // An id this window never began, even though another window did, starts no child.
  auto theirs = fresh_id();
  // The id is live, but "other" began it while convert() calls from "main". Ownership decides, not
  // mere existence, and the caller gets the ordinary cancelled sentence.
  ASSERT_TRUE(s.call("other", "begin_conversion", Json{{"conversionId", theirs}}));
  EXPECT_EQ(
      s.convert(
           {{"inputPath", png}, {"outputPath", s.dir / "x.svg"}, {"outputFormat", "svg"}, {"conversionId", theirs}})
          .error(),
      "Conversion cancelled");
  EXPECT_FALSE(fs::exists(s.dir / "x.svg"));
  EXPECT_EQ(s.convert({{"outputPath", "o"}, {"outputFormat", "svg"}}).error(),
            "invalid args `inputPath` for command `convert_vector_graphic`: command convert_vector_graphic missing "
            "required key inputPath");
  // A string where an array belongs is refused under the argument's own name. Only the start of
  // the sentence is compared.
  EXPECT_TRUE(s.convert({{"inputPath", png}, {"outputPath", "o"}, {"outputFormat", "svg"}, {"extraArgs", "-x"}})
                  .error()
                  .starts_with("invalid args `extraArgs` for command `convert_vector_graphic`: "));
  // Both conversions can still be finished, so the refused calls above did not end them.
  EXPECT_TRUE(s.call("main", "finish_conversion", Json{{"conversionId", id}}));
  EXPECT_TRUE(s.call("other", "finish_conversion", Json{{"conversionId", theirs}}));
}

}  // namespace
}  // namespace vxl::vector
