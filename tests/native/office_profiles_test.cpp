// The LibreOffice profiles the program's windows share: lent to one run at a time, kept warm
// for the next run (also of a later program start), built again after a run that failed or
// never gave its profile back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "conversion_jobs/office_profiles.hpp"
#include "scratch_dir.hpp"

using vxl::conversion_jobs::OfficeProfiles;
using vxl::test::ScratchDir;

namespace {

// What a run of LibreOffice leaves in its profile.
void use(const std::string& profile) { std::ofstream(profile + "/registrymodifications.xcu") << "<items/>"; }
bool used(const std::string& profile) { return std::filesystem::exists(profile + "/registrymodifications.xcu"); }

TEST(OfficeProfiles, ASucceededRunsProfileIsLentWarmToTheNextRunAndNeverToTwoRunsAtOnce) {
  ScratchDir dir;
  OfficeProfiles profiles(dir.path());
  auto first = profiles.borrow();
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->fresh);
  use(first->path);
  // Held by the first run: another run at the same time gets a profile of its own.
  auto beside = profiles.borrow();
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_NE(beside->path, first->path);
  ASSERT_TRUE(profiles.give_back(first->path, true));
  auto next = profiles.borrow();
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->path, first->path);
  EXPECT_FALSE(next->fresh);
  EXPECT_TRUE(used(next->path));
  // A later start of the program finds it warm as well.
  ASSERT_TRUE(profiles.give_back(next->path, true));
  OfficeProfiles later(dir.path());
  auto again = later.borrow();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, first->path);
  EXPECT_FALSE(again->fresh);
  struct stat info {};
  ASSERT_EQ(::stat(again->path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(OfficeProfiles, AProfileThatMayBeHalfWrittenIsBuiltAgain) {
  struct Case {
    const char* what;
    bool give_back_failed;  // else the run never gave it back (its window or the program ended)
  };
  for (const Case& c : {Case{"failed run", true}, Case{"run that never gave it back", false}}) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string path;
    {
      OfficeProfiles profiles(dir.path());
      auto lent = profiles.borrow();
      ASSERT_TRUE(lent);
      path = lent->path;
      use(path);
      if (c.give_back_failed) {
        ASSERT_TRUE(profiles.give_back(path, false));
      }
    }
    OfficeProfiles profiles(dir.path());
    auto lent = profiles.borrow();
    ASSERT_TRUE(lent);
    EXPECT_EQ(lent->path, path);
    EXPECT_TRUE(lent->fresh);
    EXPECT_FALSE(used(lent->path));
  }
}

TEST(OfficeProfiles, RefusesToTakeBackWhatItDidNotLendAndClearsWhatIsNoFolderOfItsOwn) {
  ScratchDir dir;
  OfficeProfiles profiles(dir.path());
  // Only a lent profile is ever removed: a page cannot have another folder deleted.
  std::filesystem::create_directory(dir / "keep");
  auto refused = profiles.give_back(dir / "keep", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not a LibreOffice profile lent to a run: " + (dir / "keep"));
  EXPECT_TRUE(std::filesystem::exists(dir / "keep"));
  // A link planted under a profile's name is replaced, never followed.
  std::filesystem::create_directory_symlink(dir / "keep", dir / "vextrel-office-profile-0");
  auto lent = profiles.borrow();
  ASSERT_TRUE(lent);
  EXPECT_TRUE(lent->fresh);
  EXPECT_FALSE(std::filesystem::is_symlink(lent->path));
  EXPECT_TRUE(std::filesystem::exists(dir / "keep"));
  auto twice = profiles.give_back(lent->path, true);
  ASSERT_TRUE(twice);
  EXPECT_FALSE(profiles.give_back(lent->path, true));
}

}  // namespace
