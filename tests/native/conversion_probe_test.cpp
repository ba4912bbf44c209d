// Folder access probes and the admission of preview files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "conversion_files/folder_probe.hpp"
#include "conversion_files/preview_admission.hpp"
#include "conversion_files_fixture.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_files {
namespace {

namespace fs = std::filesystem;

// Runs the probe as uid/gid 65534 with no groups, as setpriv --reuid=65534 --regid=65534
// --clear-groups would, and answers its result.
vxl::Result<void> probe_as_nobody(const std::vector<std::string>& files) {
  // Only a string comes back from the run as the other user, so the lambda flattens the Result
  // into one: "ok" for success, or "err:" and the sentence for a refusal. The lines below rebuild
  // the Result from it.
  auto got = vxl::testing::as_nobody([&] {
    auto r = probe_folder_access(files);
    return r ? std::string("ok") : "err:" + r.error();
  });
  if (got == "ok") return {};
  // Dropping the four characters of "err:" gives back the exact sentence, so callers can compare
  // it whole.
  if (got.starts_with("err:")) return std::unexpected(got.substr(4));
  // Text in neither form did not come from the probe. It is passed on as the error, so the failed
  // comparison prints it.
  return std::unexpected(got);
}

class FolderProbe : public testing::TempFolderTest {};

TEST_F(FolderProbe, ReadableFilesInWritableFoldersPassAndLeaveNoProbeFile) {
  // An empty list is a success: there is no file to refuse and no folder to try.
  EXPECT_EQ(probe_folder_access({}), vxl::Result<void>{});
  auto a = scratch.write("a.mp4", "data");
  auto b = scratch.write("b.mp4", "");
  fs::create_directory(scratch / "other");
  auto c = scratch.write("other/c.mp4", "x");
  // The three files lie in two folders, and the empty b.mp4 counts as readable like the others.
  // Both folders are then searched for leftovers.
  EXPECT_EQ(probe_folder_access({a, b, c}), vxl::Result<void>{});
  EXPECT_TRUE(names_in(scratch.path(), ".vextrel-access-").empty());
  EXPECT_TRUE(names_in(scratch / "other", ".vextrel-access-").empty());
}

TEST_F(FolderProbe, RefusalsNameTheFileOrTheProblem) {
  fs::create_directory(scratch / "dir");
  auto fifo = scratch / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto loop = scratch / "loop.mp3";
  // The link's target is its own path, so following it can never arrive at a file.
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  // Each list holds one file, so its sentence can come from that file alone. "/" is absolute and
  // gets past the first rule, but has no parent folder. Only the missing file keeps the system's
  // own error text.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"relative/file.mp4"}, "File paths must be absolute"},
      {{"/"}, "The original file has no folder"},
      {{scratch / "dir"}, "Couldn't access \u201c" + scratch / "dir" + "\u201d: This is not a regular file"},
      // A FIFO is refused at once instead of waiting for a writer.
      {{fifo}, "Couldn't access \u201c" + fifo + "\u201d: This is not a regular file"},
      // A link that leads round to itself is no file either, not an error of the system's.
      {{loop}, "Couldn't access \u201c" + loop + "\u201d: This is not a regular file"},
      {{scratch / "missing.mp4"},
       "Couldn't access \u201c" + scratch / "missing.mp4" + "\u201d: No such file or directory (os error 2)"},
  };
  for (const auto& [files, sentence] : cases)
    EXPECT_EQ(probe_folder_access(files), std::unexpected(sentence)) << files[0];
}

TEST_F(FolderProbe, UnwritableFolderGivesThePermissionSentenceAndStopsThere) {
  // Root passes permission checks whatever the mode bits say, so the refusals below can only be
  // seen from an unprivileged user.
  if (::geteuid() != 0) GTEST_SKIP() << "drops to uid 65534, which needs root";
  ::chmod(scratch.path().c_str(), 0755);
  for (auto name : {"open", "locked", "later"}) fs::create_directory(scratch / name);
  auto first = scratch.write("open/a.wav", "a");
  auto second = scratch.write("locked/b.wav", "b");
  ::chmod((scratch / "open").c_str(), 0777);
  ::chmod(first.c_str(), 0644);
  ::chmod(second.c_str(), 0644);
  ::chmod((scratch / "locked").c_str(), 0555);
  // The third file does not exist: were it checked, the answer would name it.
  auto third = scratch / "later/c.wav";
  // The first file passes, since its folder is 0777 and the file 0644. The second is readable too,
  // but its folder is 0555, so the missing write permission alone causes this refusal.
  EXPECT_EQ(probe_as_nobody({first, second, third}),
            std::unexpected("Vextrel doesn't have permission to read files and save conversions in \u201c" +
                            scratch / "locked" + "\u201d."));
  // An unreadable file gives the same sentence for its folder.
  ::chmod(first.c_str(), 0600);
  // Now the other half fails: the folder is still writable by anybody, but the file is 0600 and
  // belongs to root.
  EXPECT_EQ(probe_as_nobody({first}),
            std::unexpected("Vextrel doesn't have permission to read files and save conversions in \u201c" +
                            scratch / "open" + "\u201d."));
  EXPECT_TRUE(names_in(scratch / "open", ".vextrel-access-").empty());
}

class PreviewAdmission : public testing::TempFolderTest {};

TEST_F(PreviewAdmission, ConverterPreviewFilesAreAdmittedToBothScopes) {
  testing::FilesShell app;
  auto preview = scratch.write("tmp/stage-temp-preview.png", "png");
  // A job window's label is "quick-job-" followed by a UUID, here in the hyphenated 8-4-4-4-12
  // form.
  auto job = "quick-job-3f2b8c1e-9a4d-4e6b-8f0a-1c2d3e4f5a6b";
  for (const std::string label : {"main", "quick", job}) {
    EXPECT_EQ(app.call(label, "allow_portable_preview", {{"path", preview}}), Json(nullptr)) << label;
  }
  EXPECT_TRUE(app.assets->contains(preview));
  EXPECT_EQ(app.added.back(), preview);
}

TEST_F(PreviewAdmission, EverythingElseIsRefusedWithOneSentence) {
  testing::FilesShell app;
  auto preview = scratch.write("tmp/stage-temp-preview.png", "png");
  auto user_file = scratch.write("holiday.png", "png");
  scratch.write("tmp/not-owned.png", "png");
  // The folder carries the owned prefix, so its name cannot be the reason for refusing it.
  fs::create_directory(temp + "/stage-temp-folder");
  fs::create_directory(temp + "/sub");
  scratch.write("tmp/sub/stage-temp-deep.png", "png");
  // The link has an owned name and sits directly in the temporary folder, yet leads to a user's
  // file outside it. Admitting it would open that file to the page.
  fs::create_symlink(user_file, temp + "/stage-temp-link.png");
  // The first three rows pair a good file with a label that may not admit previews. The rest use
  // "main", which may, so there the path is what gets refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"settings", preview},
      {"quick-job-not-a-uuid", preview},
      {"quick-job-", preview},
      {"main", "tmp/stage-temp-preview.png"},
      {"main", temp + "/stage-temp-folder"},
      {"main", temp + "/not-owned.png"},
      {"main", temp + "/sub/stage-temp-deep.png"},
      {"main", temp + "/stage-temp-link.png"},
      {"main", user_file},
      {"main", temp + "/stage-temp-missing.png"},
  };
  for (const auto& [label, path] : cases)
    EXPECT_EQ(app.call(label, "allow_portable_preview", {{"path", path}}),
              std::unexpected(std::string(kPreviewRefused)))
        << label << " " << path;
  // The link row and the direct row both lead to this file, so neither may have let it in. This
  // has to be checked before the scope is widened below, because the same file is admitted then.
  EXPECT_FALSE(app.assets->contains(user_file));
  EXPECT_TRUE(app.added.empty());

  // A file the window's file-access scope already allows needs no preview name.
  app.allowed = {user_file};
  // The same label and path were refused in the table above; only the allowed list has changed.
  EXPECT_EQ(app.call("main", "allow_portable_preview", {{"path", user_file}}), Json(nullptr));
  EXPECT_TRUE(app.assets->contains(user_file));
}

TEST(PreviewFileRule, PlainOwnedFileDirectlyInTheTemporaryFolder) {
  // Upper-case hex digits are accepted in the UUID part.
  EXPECT_TRUE(may_admit_previews("quick-job-3F2B8C1E-9A4D-4E6B-8F0A-1C2D3E4F5A6B"));
  // The hyphens may be left out as long as all 32 digits are there.
  EXPECT_TRUE(may_admit_previews("quick-job-3f2b8c1e9a4d4e6b8f0a1c2d3e4f5a6b"));
  // The last group has 11 digits instead of 12, which makes 31 in all.
  EXPECT_FALSE(may_admit_previews("quick-job-3f2b8c1e-9a4d-4e6b-8f0a-1c2d3e4f5a6"));
  // Labels are case-sensitive: "main" is admitted in the tests above.
  EXPECT_FALSE(may_admit_previews("Main"));
  // Sharing the letters of "quick-job" is not enough: without the hyphen and a UUID after it, this
  // is neither "quick" nor a job label.
  EXPECT_FALSE(may_admit_previews("quick-jobs"));
}

}  // namespace
}  // namespace vxl::conversion_files
