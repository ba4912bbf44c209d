// The depth check every outside JSON text passes: what counts as a level and what does not.
#include <gtest/gtest.h>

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
