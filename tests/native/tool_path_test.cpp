/*
 * Pins the order of the search path: tool folders first, FFmpeg's leading and the TeX Live years
 * last, then the caller's previous PATH, or the system default when that is unset or empty.
 */
#include <gtest/gtest.h>

#include "app/tool_path.hpp"

using vxl::app::prepend_tool_path;
using vxl::app::tool_folders;

TEST(ToolPath, ThirtyTwoFoldersWithTexLiveYearsLast) {
  const auto& folders = tool_folders();
  ASSERT_EQ(folders.size(), 32u);
  EXPECT_EQ(folders[0], "/opt/ffmpeg/bin");
  // Entries 8 to 31 are 24 folders, as many as the years 2023 down to 2000.
  EXPECT_EQ(folders[8], "/usr/local/texlive/2023/bin/x86_64-linux");
  EXPECT_EQ(folders[31], "/usr/local/texlive/2000/bin/x86_64-linux");
}

TEST(ToolPath, PreviousValueFollowsTheLastFolder) {
  auto path = prepend_tool_path(std::string("/home/u/bin"));
  EXPECT_TRUE(path.ends_with("/usr/local/texlive/2000/bin/x86_64-linux:/home/u/bin")) << path;
  EXPECT_TRUE(path.starts_with("/opt/ffmpeg/bin:/opt/pandoc/bin:")) << path;
}

TEST(ToolPath, EmptyOrUnsetPathNeverGainsAnEmptyEntry) {
  for (const auto& previous : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    auto path = prepend_tool_path(previous);
    EXPECT_EQ(path.find("::"), std::string::npos) << path;
    EXPECT_NE(path.back(), ':') << path;
    EXPECT_NE(path.find(":/usr/bin"), std::string::npos) << path;  // the system default follows
  }
}
