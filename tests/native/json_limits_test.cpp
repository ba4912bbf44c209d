// The depth check every outside JSON text passes: what counts as a level and what does not.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "shell/json_limits.hpp"

using vxl::check_json_depth;
using vxl::kMaxJsonDepth;

TEST(JsonLimits, OnlyBracketsOutsideStringsCount) {
  auto nested = [](std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
  };
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {nested(kMaxJsonDepth), true},
      {nested(kMaxJsonDepth + 1), false},
      {"{\"a\":" + nested(kMaxJsonDepth - 1) + "}", true},
      {"{\"a\":" + nested(kMaxJsonDepth) + "}", false},
      // Brackets inside strings, also after an escaped quote, are text.
      {"[\"" + nested(100000) + "\"]", true},
      {"[\"\\\"" + std::string(100000, '[') + "\"]", true},
      {"[\"\\\\\"" + nested(kMaxJsonDepth) + "]", false},
      // Closing brackets never make the depth negative, so they cannot hide an opening run.
      {std::string(100000, ']') + std::string(kMaxJsonDepth + 1, '{'), false},
      {"", true},
  };
  for (const auto& c : cases) {
    auto checked = check_json_depth(c.text);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.text.substr(0, 40);
    if (!checked) {
      EXPECT_EQ(checked.error(), "JSON nested deeper than 256 levels");
    }
  }
}

TEST(JsonLimits, ParseAnswersTheDepthOrTheSyntaxSentence) {
  EXPECT_EQ(vxl::parse_json(R"({"a":[1,{"b":null}]})").value(), (vxl::Json{{"a", {1, {{"b", nullptr}}}}}));
  EXPECT_EQ(vxl::parse_json(std::string(300, '[')).error(), "JSON nested deeper than 256 levels");
  auto broken = vxl::parse_json("{\"a\":");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
}

namespace {

std::string object_of(std::size_t members, std::string_view stem = "k") {
  std::string text = "{";
  for (std::size_t i = 0; i < members; ++i) text += fmt::format("{}\"{}{}\":{}", i ? "," : "", stem, i, i);
  return text + "}";
}

}  // namespace

// The reader builds what nlohmann's own builds, repeated keys included, in any order of size.
TEST(JsonLimits, ParseBuildsWhatTheLibraryBuilds) {
  const std::vector<std::string> texts = {
      R"({"b":1,"a":2,"b":3})",
      R"({"a":{"x":1},"a":[1,2],"c":null})",
      R"([{"k":1},{"k":2,"k":{"deep":[true,false,1.5,-3,18446744073709551615]}}])",
      R"("text")",
      "[]",
      "{}",
      // Past the point where keys are found through an index, a repeat still lands in place.
      object_of(40).insert(1, "\"k3\":\"first\",") + "",
      object_of(40).substr(0, object_of(40).size() - 1) + ",\"k0\":\"last\",\"k39\":[0]}",
  };
  for (const auto& text : texts) {
    auto parsed = vxl::parse_json(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(parsed->dump(), vxl::Json::parse(text).dump()) << text;
  }
  EXPECT_NE(vxl::parse_json("[1,2,").error().find("parse error"), std::string::npos);
  EXPECT_NE(vxl::parse_json("{} x").error().find("parse error"), std::string::npos);
}

// Many keys in one object are refused with a sentence at once (100,000 took 25 s to read);
// the values of the whole text are bounded too (a 300 MB array took 1.6 GiB to refuse).
TEST(JsonLimits, ObjectsAndTextsAreBoundedInTheirValues) {
  using vxl::kMaxJsonMembers;
  const std::string one = "JSON object has more than 10000 members";
  const std::string all = "JSON text has more than 1000000 values in its objects and arrays";
  auto zeros = [](std::size_t count) {
    std::string items = "[";
    for (std::size_t i = 0; i < count; ++i) items += i ? ",0" : "0";
    return items + "]";
  };
  std::string objects = "[";
  for (int i = 0; i < 99; ++i) objects += (i ? "," : "") + object_of(kMaxJsonMembers);
  std::string repeated = "{";  // a repeated key is no new member
  for (std::size_t i = 0; i < 3 * kMaxJsonMembers; ++i)
    repeated += fmt::format("{}\"k{}\":{}", i ? "," : "", i % 10, i);
  struct Case {
    std::string text;
    std::string error;  // empty: read
  } cases[] = {
      {object_of(kMaxJsonMembers), ""},
      {object_of(kMaxJsonMembers + 1), one},
      {"[" + object_of(100'000) + "]", one},
      {"{\"a\":" + object_of(1'000'000, "x") + "}", one},
      {repeated + "}", ""},
      {zeros(999'999), ""},
      {zeros(1'000'001), all},
      {objects + "]", ""},  // 990,000 members and 99 items
      {objects + "," + object_of(kMaxJsonMembers) + "]", all},
  };
  for (const auto& c : cases) {
    auto parsed = vxl::parse_json(c.text);
    EXPECT_EQ(parsed ? std::string() : parsed.error(), c.error) << c.text.substr(0, 40);
  }
}
