// The comic command across a real helper child: the job it makes for itself, the converter's
// file it answers, and what a failure leaves behind (nothing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "comic_command/comic_command.hpp"
#include "conversion_jobs/registry.hpp"
#include "rar_fixture.hpp"
#include "scratch_dir.hpp"

namespace vxl::comic_command {
namespace {

// Each test gets an empty folder as TMPDIR, so whatever the command or its helper child leaves
// behind shows up in temp_entries(). The archives are written to a second scratch folder and never
// appear in that listing. Calls go through the real command with `launch`, and the job registry is
// then checked for window "main", because a conversion can leave a job behind as well as a file.
class ComicCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) saved = old;
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    launch = {.program = VXL_COMIC_HELPER, .resident = true};
  }
  // The scratch folders of the next test are made before its SetUp, under the TMPDIR it finds.
  void TearDown() override {
    if (saved)
      ::setenv("TMPDIR", saved->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  // Empty means TMPDIR was not set before the test, and TearDown then removes the variable instead
  // of setting it to an empty text.
  std::optional<std::string> saved;
  std::vector<std::string> temp_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }
  test::ScratchDir inputs;
  test::ScratchDir temp;
  conversion_helper::HelperLaunch launch;
};

TEST_F(ComicCommand, RepacksInTheHelperUnderAJobOfItsOwn) {
  auto input =
      inputs.write("c.cbr", test::make_rar5({{.name = "b.jpg", .data = "bee"}, {.name = "a.jpg", .data = "a"}}));
  // No job id is passed, so the command begins and finishes one itself; the empty id list at the
  // end proves that it was finished.
  auto answer = convert_cbr_archive("main", input, "cbt", std::nullopt, launch);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["pages"], 2);
  std::filesystem::path file = (*answer)["tempFilePath"].get<std::string>();
  EXPECT_EQ(file.parent_path(), temp.path());
  EXPECT_TRUE(file.filename().string().starts_with("stage-temp-"));
  EXPECT_EQ(file.extension(), ".cbt");
  // Pages are numbered by sorted name but stay in the archive's order: b.jpg comes first in the
  // input and is listed first, as 0002.
  EXPECT_EQ(test::run_shell("tar -tf " + file.string()).output, "0002.jpg\n0001.jpg\n");
  // The helper's folder is gone; only the answered file stays.
  EXPECT_EQ(temp_entries(), (std::vector<std::string>{file.filename().string()}));
  EXPECT_EQ(conversion_jobs::conversion_ids_of("main").value(), std::vector<std::string>{});
}

TEST_F(ComicCommand, FailuresLeaveNoFileAndNoJob) {
  // The archive itself is readable and merely holds no picture, so the failure comes from its
  // contents.
  auto empty = inputs.write("e.cbr", test::make_rar4({{.name = "readme.txt", .data = "no pictures"}}));
  auto answer = convert_cbr_archive("main", empty, "cbz", std::nullopt, launch);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "No images found in comic archive");
  EXPECT_EQ(temp_entries(), std::vector<std::string>{});
  EXPECT_EQ(conversion_jobs::conversion_ids_of("main").value(), std::vector<std::string>{});

  // The format is matched exactly: "CBR" fails for its capitals, and "zip" is refused although
  // "cbz" is accepted.
  for (const auto* format : {"CBR", "zip"}) {
    auto refused = convert_cbr_archive("main", empty, format, std::nullopt, launch);
    EXPECT_EQ(refused.error(), "Unsupported native comic output");
  }
  // A job id that was never begun is answered like a job cancelled before the work started.
  auto unknown = convert_cbr_archive("main", empty, "cbz", std::string("never-begun"), launch);
  EXPECT_EQ(unknown.error(), "Conversion cancelled");
  EXPECT_EQ(temp_entries(), std::vector<std::string>{});
}

TEST_F(ComicCommand, AGivenJobIsNeitherBegunNorFinished) {
  auto input = inputs.write("c.cbr", test::make_rar4({{.name = "p.png", .data = "png"}}));
  // The job has to exist before the conversion, or the answer would be "Conversion cancelled".
  ASSERT_TRUE(conversion_jobs::begin_conversion("main", "window-job"));
  auto answer = convert_cbr_archive("main", input, "cbz", std::string("window-job"), launch);
  ASSERT_TRUE(answer) << answer.error();
  // The job is still listed after a success, because whoever began it has to finish it.
  EXPECT_EQ(conversion_jobs::conversion_ids_of("main").value(), std::vector<std::string>{"window-job"});
  // The window's cancel deletes the answered file with the job.
  ASSERT_TRUE(conversion_jobs::cancel_conversion_jobs("main", "window-job"));
  EXPECT_FALSE(std::filesystem::exists((*answer)["tempFilePath"].get<std::string>()));
  // Cancelling does not remove the job from the registry, so finishing it afterwards still
  // succeeds.
  ASSERT_TRUE(conversion_jobs::finish_conversion("main", "window-job"));
}

}  // namespace
}  // namespace vxl::comic_command
