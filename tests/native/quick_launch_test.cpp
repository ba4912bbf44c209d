// Launch command lines, the action records and their JSON forms.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "quick/launch_parse.hpp"
#include "quick/quick_action.hpp"
#include "quick_fixture.hpp"

using namespace vxl::quick;
using vxl::Json;
using vxl::testing::Folder;

namespace {

// Writes jobs as one comparable string: the action's JSON, then the file names without their
// folders. No answer reads "none", while an answer with no jobs reads "[]".
std::string describe(const std::optional<std::vector<QuickLaunchJob>>& jobs) {
  if (!jobs) return "none";
  std::string out;
  for (const auto& job : *jobs) {
    out += action_json(job.action).dump();
    // For a name without a slash, rfind gives npos and adding 1 wraps to 0, so the whole name is
    // shown.
    for (const auto& f : job.files) out += " " + f.substr(f.rfind('/') + 1);
  }
  return out.empty() ? "[]" : out;
}

TEST(QuickLaunch, FlagsValuesAndFilesDecideTheJob) {
  Folder dir;
  auto a = dir.file("a.jpg");
  auto spaced = dir.file("my photo.png");
  auto piped = dir.file("left|right.wav");
  auto newline = dir.file("two\nlines.wav");
  auto accented = dir.file("Café ünï.mp3");
  auto upper = dir.file("A.JPG");
  // A folder with an image's extension, to show that the name alone does not make it a file.
  std::filesystem::create_directory(dir.root / "folder.png");
  auto folder = dir.path("folder.png");
  auto missing = dir.path("gone.png");
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"vx", "--vxl-convert", " PNG ", "--", a}, R"({"action":"convert","format":"png"} a.jpg)"},
      {{"vx", "--vxl-convert", "\u3000mp3\u2029", "--", a}, R"({"action":"convert","format":"mp3"} a.jpg)"},
      {{"vx", "--vxl-convert", "m\u212Av", "--", a}, R"({"action":"convert","format":"mkv"} a.jpg)"},
      {{"vx", "--vxl-convert", "web_p2", "--", a}, R"({"action":"convert","format":"web_p2"} a.jpg)"},
      {{"vx", "--vxl-convert", "p.ng", "--", a}, "none"},
      {{"vx", "--vxl-convert", "pn g", "--", a}, "none"},
      {{"vx", "--vxl-convert", "pngé", "--", a}, "none"},
      {{"vx", "--vxl-convert", "", "--", a}, "none"},
      {{"vx", "--vxl-convert"}, "none"},
      {{"vx", "--vxl-convert", "--", a}, "none"},
      {{"vx", "--vxl-compress", "Smallest", "--", a}, R"({"action":"compress","preset":"smallest"} a.jpg)"},
      {{"vx", "--vxl-compress", " balanced\t", "--", a}, R"({"action":"compress","preset":"balanced"} a.jpg)"},
      {{"vx", "--vxl-compress", "adjust", "--", a}, "none"},
      {{"vx", "--vxl-crop", "--", a}, R"({"action":"crop"} a.jpg)"},
      {{"vx", "--vxl-trim", "--", a}, R"({"action":"trim"} a.jpg)"},
      {{"vx", "--vxl-open", "--", a}, R"({"action":"open"} a.jpg)"},
      {{"vx", "--vxl-open"}, "none"},
      {{"vx", "--vxl-open", "--"}, "none"},
      {{"vx", "--vxl-x", "--vxl-crop", "--", a}, "none"},
      {{"vx", "--vxl-Crop", "--", a}, "none"},
      {{"vx", "--vxl-crop=1", "--", a}, "none"},
      {{"vx", "--vxl-", "--", a}, "none"},
      {{"vx"}, "none"},
      {{"vx", "--vxl-crop", "extra", "--", a, "--", "--vxl-open", spaced}, R"({"action":"crop"} a.jpg my photo.png)"},
      {{"vx", "--vxl-trim", "--", piped, newline, accented},
       "{\"action\":\"trim\"} left|right.wav two\nlines.wav Café ünï.mp3"},
      {{"vx", "--vxl-crop", "--", a, a, upper}, R"({"action":"crop"} a.jpg A.JPG)"},
      {{"vx", "--vxl-crop", "--", "a.jpg", folder, missing, "\xff\xfe.jpg", a}, R"({"action":"crop"} a.jpg)"},
      // Nothing found at all: the missing names make the job, whose worker says so.
      {{"vx", "--vxl-crop", "--", "a.jpg", folder, missing}, R"({"action":"crop"} gone.png)"},
      {{"vx", "--vxl-convert", "png", "--", missing, missing}, R"({"action":"convert","format":"png"} gone.png)"},
      {{"vx", "--vxl-open", "--", missing}, "none"},
      {{"vx", "--vxl-crop", "--", a + "/inner.png"}, R"({"action":"crop"} inner.png)"},
      {{"vx", "--vxl-crop", "--", "a.jpg", folder}, "none"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets keep the argument boundaries visible in a failure, where spaces and empty values
    // would otherwise be lost.
    for (const auto& arg : c.args) shown += "[" + arg + "]";
    // With false as the last argument, a command line that yields no job answers nothing at all,
    // which describe() shows as "none".
    EXPECT_EQ(describe(parse_quick_launch(c.args, {}, false)), c.expected) << shown;
  }
}

// Files typed without the separator are refused with the form to use; any other command line
// is left to the launch handling.
TEST(QuickLaunch, FilesWithoutTheSeparatorAreToldTheForm) {
  const std::string example = " -- /path/to/file";
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // The sentence needs a valid action, a file after it and no "--" on the line. The form it shows
  // carries the cleaned value, so " JPG " is offered back as jpg. Options such as --automation are
  // passed over before the action and are not taken for files after it. An invalid value, as in
  // "p.ng" or "adjust", gives no sentence even though a file follows.
  const Case cases[] = {
      {{"vx", "--vxl-convert", " JPG ", "photo.png"},
       "Put “--” before the files, for example: vextrel --vxl-convert jpg" + example},
      {{"vx", "--vxl-compress", "Smallest", "/a.mp4", "/b.mp4"},
       "Put “--” before the files, for example: vextrel --vxl-compress smallest" + example},
      {{"vx", "--automation", "--vxl-open", "/a.mp4"},
       "Put “--” before the files, for example: vextrel --vxl-open" + example},
      {{"vx", "--vxl-crop", "extra", "--", "/a.png"}, ""},
      {{"vx", "--vxl-open"}, ""},
      {{"vx", "--vxl-open", "--automation"}, ""},
      {{"vx", "--vxl-convert", "jpg"}, ""},
      {{"vx", "--vxl-convert", "p.ng", "photo.png"}, ""},
      {{"vx", "--vxl-compress", "adjust", "photo.png"}, ""},
      {{"vx", "--vxl-x", "photo.png"}, ""},
      {{"vx", "photo.png"}, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& arg : c.args) shown += "[" + arg + "]";
    // No sentence and an empty one compare alike here; the empty expectations stand for no
    // sentence.
    EXPECT_EQ(missing_separator_sentence(c.args).value_or(""), c.expected) << shown;
  }
}

// A file manager that runs the program in the folder it shows passes bare names: they are the
// launch folder's files, and only the candidates after the separator are touched.
TEST(QuickLaunch, RelativeFilesAreTheLaunchFoldersOwn) {
  struct Case {
    std::vector<std::string> args;
    std::string folder;
    std::vector<std::string> expected;
  };
  // Joining also tidies the path: "./a b.png" in "/p/" becomes "/p/a b.png", with neither the dot
  // nor a doubled slash. Absolute names pass unchanged, and a second "--" is a file name, giving
  // "/p/--". Arguments before the separator stay as typed, like a.mp4 in the trim row. The folder
  // must itself be absolute, so "" and "rel" change nothing.
  const Case cases[] = {
      {{"vx", "--vxl-convert", "png", "--", "photo2.jpg"},
       "/home/u/Pictures",
       {"vx", "--vxl-convert", "png", "--", "/home/u/Pictures/photo2.jpg"}},
      {{"vx", "--vxl-crop", "--", "./a b.png", "/abs.png", "sub/c.png", "two\nlines|x.png", "--"},
       "/p/",
       {"vx", "--vxl-crop", "--", "/p/a b.png", "/abs.png", "/p/sub/c.png", "/p/two\nlines|x.png", "/p/--"}},
      // The value of convert and compress is not a file, even when it looks like the separator.
      {{"vx", "--vxl-compress", "smallest", "--", "c.mp3"},
       "/m",
       {"vx", "--vxl-compress", "smallest", "--", "/m/c.mp3"}},
      {{"vx", "--vxl-convert", "--", "x", "--", "y.jpg"}, "/m", {"vx", "--vxl-convert", "--", "x", "--", "/m/y.jpg"}},
      {{"vx", "--vxl-trim", "a.mp4", "--", "b.mp4"}, "/m", {"vx", "--vxl-trim", "a.mp4", "--", "/m/b.mp4"}},
      // No action, no separator, or no usable folder: nothing changes.
      {{"vx", "photo.jpg", "--", "x.jpg"}, "/m", {"vx", "photo.jpg", "--", "x.jpg"}},
      {{"vx", "--vxl-nope", "--", "x.jpg"}, "/m", {"vx", "--vxl-nope", "--", "x.jpg"}},
      {{"vx", "--vxl-open", "x.jpg"}, "/m", {"vx", "--vxl-open", "x.jpg"}},
      {{"vx", "--vxl-open", "--", "x.jpg"}, "", {"vx", "--vxl-open", "--", "x.jpg"}},
      {{"vx", "--vxl-open", "--", "x.jpg"}, "rel", {"vx", "--vxl-open", "--", "x.jpg"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& arg : c.args) shown += "[" + arg + "]";
    // The whole argument list is compared, so a flag, value or separator that moved or changed
    // fails too.
    EXPECT_EQ(resolve_launch_files(c.args, c.folder), c.expected) << shown << " in " << c.folder;
  }

  // Resolved, a bare name is kept like any absolute file.
  Folder dir;
  dir.file("photo2.jpg");
  // The order matters: parsing drops relative names, so the bare photo2.jpg would give no job
  // unless it were resolved first.
  auto jobs = parse_quick_launch(
      resolve_launch_files({"vx", "--vxl-convert", "png", "--", "photo2.jpg"}, dir.root.string()), {}, false);
  // Stops the test here when there is no answer, since the next line reads through the optional.
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->front().files, std::vector<std::string>{dir.path("photo2.jpg")});
}

// The last argument, true here, turns "nothing to do" from no answer into an empty list, both for
// a bare command and for an unknown action.
TEST(QuickLaunch, AlreadyStartedAnswersAnEmptyListInsteadOfNothing) {
  EXPECT_EQ(describe(parse_quick_launch({"vx"}, {}, true)), "[]");
  EXPECT_EQ(describe(parse_quick_launch({"vx", "--vxl-nope"}, {}, true)), "[]");
}

TEST(QuickLaunch, AFileThatCannotBeExaminedIsKept) {
  // Root passes permission checks, so the locked folder below would not block it.
  if (::geteuid() == 0) GTEST_SKIP() << "root examines every file";
  Folder dir;
  // Made before the folder is locked, since nothing can be created in it afterwards.
  auto inner = dir.file("locked.png");
  ::chmod(dir.root.c_str(), 0);
  // With mode 0 on the folder, asking about the file fails for lack of permission, which is a
  // different answer from the file being absent. The path must still come through unchanged.
  auto jobs = parse_quick_launch({"vx", "--vxl-crop", "--", inner}, {}, false);
  ::chmod(dir.root.c_str(), 0700);
  // Checked after the mode is restored: a failed ASSERT leaves the test at once, and Folder could
  // not empty a folder that was still locked.
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->front().files, std::vector<std::string>{inner});
}

TEST(QuickActions, ReaderAcceptsExactTagsInObjectAndArrayForm) {
  struct Case {
    const char* json;
    const char* read;  // the action written back, or the start of the refusal
  };
  // The tag must match in case, but values are taken as they are: "odd" and "" pass here, although
  // the command line is stricter. Fields the action does not use are ignored, as with crop's
  // format. In array form the value follows the tag and the length must fit the action, so
  // ["crop",1] and ["convert"] are both refused.
  const Case cases[] = {
      {R"({"action":"crop","format":"x"})", R"({"action":"crop"})"},
      {R"({"action":"compress","preset":"odd"})", R"({"action":"compress","preset":"odd"})"},
      {R"({"action":"convert","format":""})", R"({"action":"convert","format":""})"},
      {R"(["compress","smallest"])", R"({"action":"compress","preset":"smallest"})"},
      {R"(["crop"])", R"({"action":"crop"})"},
      {R"(["crop",1])", "!invalid length"},
      {R"(["convert"])", "!invalid length"},
      {R"([])", "!an empty sequence"},
      {R"({"action":"Convert","format":"png"})",
       "!unknown variant `Convert`, expected one of `convert`, `compress`, `crop`, `trim`, `open`"},
      {R"({"action":"convert"})", "!missing field `format` of struct variant QuickAction::Convert"},
      {R"({"action":"compress","preset":3})",
       "!invalid type for `preset`, expected a string in struct variant QuickAction::Compress"},
      {R"({"format":"png"})", "!missing field `action` of internally tagged enum QuickAction"},
      {R"(null)", "!invalid type, expected internally tagged enum QuickAction"},
      {R"("convert")", "!invalid type, expected internally tagged enum QuickAction"},
  };
  for (const auto& c : cases) {
    auto read = read_quick_action(Json::parse(c.json));
    // The "!" keeps a refusal from being mistaken for a written action.
    std::string got = read ? action_json(*read).dump() : "!" + read.error();
    // Refusals are matched by their beginning, so they may say more. For an accepted action this
    // amounts to equality, as nothing follows the closing brace.
    EXPECT_TRUE(got.starts_with(c.read)) << c.json << " gave " << got;
  }
}

TEST(QuickActions, SamenessAndTheCompactJobWriter) {
  EXPECT_TRUE(same_action(QuickAction::convert("png"), QuickAction::convert("png")));
  // Values are compared exactly, with no case folding, so they must be cleaned before they get
  // here. Batching tells actions apart by value too: two compress presets end up in separate jobs.
  EXPECT_FALSE(same_action(QuickAction::convert("png"), QuickAction::convert("PNG")));
  EXPECT_FALSE(same_action(QuickAction::compress("balanced"), QuickAction::compress("smallest")));
  // Actions without a value differ by their kind alone.
  EXPECT_FALSE(same_action(QuickAction::crop(), QuickAction::trim()));
  EXPECT_TRUE(same_action(QuickAction::open(), QuickAction::open()));

  EXPECT_EQ(write_quick_jobs({}), "[]");
  // The first path holds a quote and a line break, which must be escaped; the second holds é and a
  // bar, which must come out as they are.
  QuickJob job{"0b0c", QuickAction::convert("png"), {"/in/\"q\"\n.jpg", "/in/é|x.jpg"}};
  // The text is compared exactly, so the key order id, action, files and the absence of spaces are
  // part of the format.
  EXPECT_EQ(write_quick_jobs({job}),
            "[{\"id\":\"0b0c\",\"action\":{\"action\":\"convert\",\"format\":\"png\"},"
            "\"files\":[\"/in/\\\"q\\\"\\n.jpg\",\"/in/é|x.jpg\"]}]");
}

}  // namespace
