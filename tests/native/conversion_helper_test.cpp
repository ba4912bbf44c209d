// The native conversion helper: the child's reading of requests, the parent's reading of the
// result line, and whole runs through a real child (a stand-in helper, and scripts that
// misbehave) under a registered conversion.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_test_support.hpp"
#include "conversion_helper/helper_parent.hpp"
#include "conversion_helper/helper_request.hpp"
#include "conversion_helper/resident_helper.hpp"
#include "conversion_helper/result_line.hpp"
#include "conversion_jobs/processes.hpp"
#include "conversion_jobs/registry.hpp"
#include "platform/resource_limits.hpp"
#include "time_scale.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_helper {
namespace {

namespace fs = std::filesystem;

// What the last converter call received and how many calls there were. `options` keeps an absent
// argument list apart from an empty one.
struct Recorded {
  std::string input, output, format;
  std::optional<std::vector<std::string>> options;
  int calls = 0;
};

// The converters hold `seen` by reference, so the record must outlive them.
HelperConverters recording(Recorded& seen) {
  HelperConverters c;
  c.vector = [&seen](const std::string& in, const std::string& out, const std::string& format,
                     const std::optional<std::vector<std::string>>& options) -> Result<void> {
    // The new value is built before it is assigned, so `seen.calls + 1` still reads the old count:
    // the paths are replaced while the count runs on.
    seen = {in, out, format, options, seen.calls + 1};
    return {};
  };
  c.comic = [&seen](const std::string& in, const std::string& out, const std::string& format) -> Result<std::uint64_t> {
    seen = {in, out, format, std::nullopt, seen.calls + 1};
    return 7;
  };
  return c;
}

// The child's way from request text to answer line, without starting a process. A nullopt request
// stands for a command line that carries none.
std::string line_for(const std::optional<std::string>& request, const HelperConverters& converters) {
  return helper_response_line(perform_helper_request(request, converters, "/tmp/helper-folder"));
}

TEST(HelperChild, RefusalsAnswerTheirSentencesBeforeAnyConversion) {
  struct Case {
    std::optional<std::string> request;
    std::string sentence;
  };
  // The sentences also pin the order of the checks. The array has neither input nor kind and
  // answers for the input, so the input comes before the kind; the vector request without output
  // and format answers for the output first. Kinds and formats are compared with their case, so
  // "Vector" and "CBZ" are unknown.
  const std::vector<Case> cases = {
      {std::nullopt, "Missing helper request"},
      {R"({"kind":"nope","input":"a"})", "Unknown native conversion helper"},
      {R"({"input":"a"})", "Unknown native conversion helper"},
      {R"({"kind":"Vector","input":"a"})", "Unknown native conversion helper"},
      {R"({"kind":"comic","format":"cbz"})", "Missing input path"},
      {R"(["kind","vector"])", "Missing input path"},
      {R"({"kind":"vector","input":7})", "Missing input path"},
      {R"({"kind":"vector","input":"a"})", "Missing output path"},
      {R"({"kind":"vector","input":"a","output":"b"})", "Missing output format"},
      {R"({"kind":"vector","input":"a","output":"b","format":"png","args":"-x"})",
       "invalid type: string \"-x\", expected a sequence"},
      {R"({"kind":"vector","input":"a","output":"b","format":"png","args":["-x",1]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"kind":"comic","input":"a"})", "Missing comic format"},
      {R"({"kind":"comic","input":"a","format":"CBZ"})", "Unsupported native comic output"},
      {R"({"kind":"comic","input":"a","format":"zip"})", "Unsupported native comic output"},
  };
  Recorded seen;
  for (const auto& c : cases) {
    // Dumped as JSON rather than joined by hand, because a sentence such as the one for "-x"
    // contains quotes that the line must carry escaped.
    EXPECT_EQ(line_for(c.request, recording(seen)), "VXL_RESULT:" + Json({{"Err", c.sentence}}).dump() + "\n")
        << c.request.value_or("<none>");
  }
  // One record serves all the cases, so a converter reached by any of them would show in this
  // count.
  EXPECT_EQ(seen.calls, 0);
}

TEST(HelperChild, MalformedRequestAnswersTheReaderMessageWithItsPosition) {
  // The text is 8 characters long and stops where a value should begin, so the reader fails at the
  // end of the input, which it counts as column 9.
  auto outcome = perform_helper_request(std::string("{\"kind\":"), {}, "/tmp");
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().ends_with(" at line 1 column 9")) << outcome.error();
  // The JSON library opens its messages with a tag holding this text; the answer must carry the
  // message without it.
  EXPECT_EQ(outcome.error().find("json.exception"), std::string::npos);
}

// Neither side of the helper's pipe builds a value from a text nested deeper than the limit.
TEST(HelperChild, DeeplyNestedRequestAndAnswerAreRefused) {
  // The brackets balance, so the text is well-formed JSON and its depth is the one reason left to
  // refuse it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The nesting sits under a key that the other requests here do not use, and still the whole
  // request is refused: the limit applies to the text, not to the fields that are read.
  auto request = perform_helper_request(R"({"kind":"vector","input":"x.svg","extra":)" + deep + "}", {}, "/tmp");
  EXPECT_EQ(request, std::unexpected(std::string("JSON nested deeper than 256 levels")));
  EXPECT_EQ(read_helper_result("VXL_RESULT:{\"Ok\":" + deep + "}\n"),
            std::unexpected(std::string("JSON nested deeper than 256 levels")));
}

TEST(HelperChild, VectorAndComicRequestsReachTheConverters) {
  Recorded seen;
  // A null `args` counts as no list at all, not as a wrong type, so the converter receives
  // nullopt.
  EXPECT_EQ(
      line_for(R"({"kind":"vector","input":"in.png","output":"out.svg","format":"svg","args":null})", recording(seen)),
      "VXL_RESULT:{\"Ok\":null}\n");
  EXPECT_EQ(seen.input, "in.png");
  EXPECT_EQ(seen.output, "out.svg");
  EXPECT_EQ(seen.format, "svg");
  EXPECT_EQ(seen.options, std::nullopt);

  line_for(R"({"kind":"vector","input":"a","output":"b","format":"png","args":["--colors","8"]})", recording(seen));
  EXPECT_EQ(seen.options, (std::vector<std::string>{"--colors", "8"}));

  // A comic request names no output. The child makes up a path inside the folder passed as the
  // third argument and reports it back.
  auto comic = perform_helper_request(std::string(R"({"kind":"comic","input":"x.cbr","format":"cbt"})"),
                                      recording(seen), "/tmp/helper-folder");
  ASSERT_TRUE(comic) << comic.error();
  EXPECT_EQ((*comic)["pages"], 7);
  auto path = (*comic)["tempFilePath"].get<std::string>();
  // The converter wrote to the very path the answer names; the parent relies on that to find the
  // archive.
  EXPECT_EQ(seen.output, path);
  EXPECT_TRUE(path.starts_with("/tmp/helper-folder/stage-temp-")) << path;
  EXPECT_TRUE(path.ends_with(".cbt"));
  // The name has 36 characters between the prefix and the extension, then the 4 of ".cbt".
  EXPECT_EQ(path.size(), std::string("/tmp/helper-folder/stage-temp-").size() + 36 + 4);
  // Keys in the order the parent documents: pages, then the path.
  EXPECT_TRUE(helper_response_line(comic).starts_with("VXL_RESULT:{\"Ok\":{\"pages\":7,\"tempFilePath\":"));
}

TEST(HelperChild, ConverterFailureIsPassedOnUnchanged) {
  HelperConverters failing;
  failing.vector = [](auto&&...) -> Result<void> {
    return std::unexpected(std::string("Unsupported vector conversion: bmp to svg"));
  };
  // The request is complete, so the converter is reached and its sentence must come back word for
  // word, with nothing put before it.
  EXPECT_EQ(line_for(R"({"kind":"vector","input":"a","output":"b","format":"svg"})", failing),
            "VXL_RESULT:{\"Err\":\"Unsupported vector conversion: bmp to svg\"}\n");
  // The built-in comic converter's own sentence for an input it cannot open.
  EXPECT_EQ(line_for(R"({"kind":"comic","input":"a","format":"cbz"})", HelperConverters{}),
            "VXL_RESULT:{\"Err\":\"Could not open CBR: Could not open archive\"}\n");
}

// The stand-in helper ends with 2 when run_helper_mode answered false.
TEST(HelperChild, OnlyTheExactFlagMakesAHelperAndAnUnwritableLineEndsWith101) {
  // Goes through the shell, so that `args` may hold quotes and redirections. The -1 for an
  // abnormal end matches none of the codes expected below.
  auto status_of = [](const std::string& args) {
    int status = std::system((std::string(VXL_FAKE_HELPER) + " " + args).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  testing::ScratchDir scratch;
  // `/` binds tighter than `+`, so the path in the scratch folder is built first and then appended
  // to the redirection.
  EXPECT_EQ(status_of("--Conversion-Helper '{}' > " + scratch / "out1"), 2);
  EXPECT_EQ(status_of("--conversion-helper=x '{}' > " + scratch / "out2"), 2);
  EXPECT_EQ(scratch.read("out1") + scratch.read("out2"), "");
  // A refused request is still an answer: the line carries the error and the exit code stays 0.
  // The code tells whether a line was delivered, not whether the conversion went well.
  EXPECT_EQ(status_of("--conversion-helper '{}' > " + scratch / "out3"), 0);
  EXPECT_EQ(scratch.read("out3"), "VXL_RESULT:{\"Err\":\"Missing input path\"}\n");
  // Standard output closed: the line cannot be written, so no answer and exit code 101.
  EXPECT_EQ(status_of("--conversion-helper '{}' >&-"), 101);
}

TEST(HelperResultLine, FirstLineWithThePrefixAtItsStartWins) {
  struct Case {
    std::string out;
    Result<Json> want;
  };
  // A space before the prefix disqualifies a line, so the third case passes over `Ok` 1 and takes
  // the error after it. Spaces after the prefix, a carriage return at the end and a missing last
  // newline are all accepted.
  const std::vector<Case> cases = {
      {"noise\nVXL_RESULT:{\"Ok\":null}\r\n", Json(nullptr)},
      {"VXL_RESULT:{\"Ok\":1}\nVXL_RESULT:{\"Ok\":2}\n", Json(1)},
      {" VXL_RESULT:{\"Ok\":1}\nVXL_RESULT:{\"Err\":\"second\"}", std::unexpected(std::string("second"))},
      {"VXL_RESULT:  {\"Err\":\"spaced\"}  \n", std::unexpected(std::string("spaced"))},
      {"", std::unexpected(std::string("Native conversion helper returned no result"))},
      {" VXL_RESULT:{\"Ok\":1}\n", std::unexpected(std::string("Native conversion helper returned no result"))},
      {"VXL_RESULT:{\"Err\":3}\n", std::unexpected(std::string("invalid type: integer `3`, expected a string"))},
  };
  for (const auto& c : cases) EXPECT_EQ(read_helper_result(c.out), c.want) << c.out;
  // Both keys at once, an unknown key, an array and a text that is cut off: each must fail,
  // whatever the wording.
  for (std::string bad :
       {"VXL_RESULT:{\"Ok\":1,\"Err\":\"x\"}", "VXL_RESULT:{\"Maybe\":1}", "VXL_RESULT:[1]", "VXL_RESULT:{"})
    EXPECT_FALSE(read_helper_result(bad)) << bad;
}

TEST(HelperProgram, TheHelperBesideTheProgramIsStartedOnlyWhenItCanRun) {
  testing::ScratchDir scratch;
  auto program = scratch.script("vextrel", "exit 0");
  // Missing, a folder of that name, a file that may not run: the program itself serves.
  EXPECT_EQ(helper_program_beside(program), program);
  fs::create_directory(scratch / "vextrel-helper");
  EXPECT_EQ(helper_program_beside(program), program);
  fs::remove(scratch / "vextrel-helper");
  scratch.write("vextrel-helper", "#!/bin/sh\n");
  EXPECT_EQ(helper_program_beside(program), program);
  // The execute bit is all that changes between the refused file and the accepted one.
  fs::permissions(scratch / "vextrel-helper", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(helper_program_beside(program), scratch / "vextrel-helper");
  EXPECT_EQ(helper_program_beside("vextrel"), "vextrel");
}

// Runs against a private temporary folder, inside a begun conversion.
class HelperRun : public ::testing::Test {
 protected:
  // The variable is set before the conversion begins, and the earlier value is kept so that
  // TearDown can tell "was unset" from "was empty".
  void SetUp() override {
    const char* previous = std::getenv("TMPDIR");
    if (previous) saved_tmpdir = previous;
    fs::create_directory(temp);
    ::setenv("TMPDIR", temp.c_str(), 1);
    // A run under a conversion that was not begun answers "Conversion cancelled", so every run of
    // this fixture depends on this step.
    ASSERT_TRUE(conversion_jobs::begin_conversion("main", id));
  }
  // Cancel comes before finish, because finishing is refused while a child is still listed, and
  // because the cancel deletes the tracked files. The answers are dropped, since a test may have
  // cancelled the job already.
  void TearDown() override {
    (void)conversion_jobs::cancel_conversion_jobs("main", id);
    (void)conversion_jobs::finish_conversion("main", id);
    if (saved_tmpdir)
      ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  // Private folders that helper runs left behind, known by the start of their name. Tests expect
  // none once a run has answered, whether it succeeded, failed or was cancelled.
  std::vector<std::string> helper_folders() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(temp))
      if (entry.path().filename().string().starts_with("vxl-helper-")) out.push_back(entry.path());
    return out;
  }
  // Without the `true` that run_resident passes, `program` is started for this one conversion.
  Result<Json> run(const std::string& program, Json request) {
    return run_native_helper("main", id, std::move(request), HelperLaunch{program});
  }
  // Through the resident stand-in helper.
  Result<Json> run_resident(Json request) {
    return run_native_helper("main", id, std::move(request), HelperLaunch{VXL_FAKE_HELPER, true});
  }
  // The "whoami" stand-in conversion: the child's pid, parent and process group.
  std::vector<pid_t> whoami() {
    auto out = scratch / "whoami.txt";
    auto result = run_resident({{"kind", "vector"}, {"input", "whoami"}, {"output", out}, {"format", "svg"}});
    // Empty after a failed run, 3 entries after a successful one, so callers check the size to see
    // whether the conversion was served.
    if (!result) return {};
    std::ifstream in(out);
    std::vector<pid_t> ids(3, 0);
    in >> ids[0] >> ids[1] >> ids[2];
    return ids;
  }

  testing::ScratchDir scratch;
  std::string temp = scratch / "tmp";  // the temporary folder of the run
  std::optional<std::string> saved_tmpdir;
  std::string id = "conversion-1";
};

TEST_F(HelperRun, ComicResultMovesIntoTheTemporaryFolderAndIsTracked) {
  auto result = run(VXL_FAKE_HELPER, {{"kind", "comic"}, {"input", "book.cbr"}, {"format", "cbz"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["pages"], 3);
  auto path = (*result)["tempFilePath"].get<std::string>();
  // The archive now lies directly in the temporary folder. It has to be moved out of the child's
  // private folder, which is removed with the run.
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(temp));
  EXPECT_TRUE(fs::path(path).filename().string().starts_with("stage-temp-"));
  EXPECT_EQ(fs::path(path).extension(), ".cbz");
  EXPECT_EQ(scratch.read("tmp/" + fs::path(path).filename().string()), "archive cbz");
  EXPECT_TRUE(helper_folders().empty());
  // Tracked under the job: a cancel deletes it.
  (void)conversion_jobs::cancel_conversion_jobs("main", id);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(HelperRun, VectorRunWritesItsOutputAndLeavesNoHelperFolder) {
  auto out = scratch / "out.svg";
  auto result = run(
      VXL_FAKE_HELPER,
      {{"kind", "vector"}, {"input", "in.png"}, {"output", out}, {"format", "svg"}, {"args", {"--mode", "spline"}}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, Json(nullptr));
  EXPECT_EQ(scratch.read("out.svg"), "svg --mode spline");
  EXPECT_TRUE(helper_folders().empty());

  // A sentence from the child itself comes through as it is; only a child that breaks the exchange
  // gets one of the parent's sentences.
  EXPECT_EQ(run(VXL_FAKE_HELPER, {{"kind", "vector"}, {"input", "fail"}, {"output", out}, {"format", "svg"}}),
            std::unexpected(std::string("Unsupported vector conversion: bmp to svg")));
}

TEST_F(HelperRun, MisbehavingChildrenAnswerTheirSentences) {
  struct Case {
    std::string body;
    std::string sentence;
  };
  // A sanitizer build runs its children without a memory limit: no limit explains the failure.
  auto limit = platform::tool_memory_limit();
  // The limit is in bytes and 1 << 30 of them make one GiB: a limit of 6442450944 reads "6.0 GiB".
  auto out_of_memory = limit > 0 ? fmt::format(
                                       "The native conversion helper ran out of memory: one conversion tool may "
                                       "use at most {:.1f} GiB on this computer",
                                       static_cast<double>(limit) / (1 << 30))
                                 : std::string("Native conversion helper failed");
  // The exit status outweighs the line: an `Ok` followed by code 3 is a failure. The flood of
  // 67108864 bytes is 64 MiB, sixteen times what the parent accepts. In the last case the link has
  // a fitting name in the child's own folder but leads to a file outside it, so looking at the
  // name and folder alone would not be enough to refuse it.
  const std::vector<Case> cases = {
      {"echo 'VXL_RESULT:{\"Ok\":null}'; exit 3", "Native conversion helper failed"},
      {"echo nothing here", "Native conversion helper returned no result"},
      {"echo 'GLib: ../glib/gmem.c:136: failed to allocate 4294967296 bytes' >&2; kill -ABRT $$", out_of_memory},
      {"echo 'VXL_RESULT:{\"Ok\":{\"pages\":1}}'", "Comic helper returned no output"},
      // A result line, then a flood: the child is ended and its line is no answer.
      {"echo 'VXL_RESULT:{\"Ok\":{\"pages\":1}}'; head -c 67108864 /dev/zero | tr '\\0' y",
       "The native conversion helper wrote more than 4 MiB to its standard output and was stopped"},
      // A path outside the child's own folder is never moved, whatever its name.
      {"echo 'VXL_RESULT:{\"Ok\":{\"pages\":1,\"tempFilePath\":\"" + scratch / "tmp/stage-temp-victim.cbz" + "\"}}'",
       "Comic helper returned no output"},
      {"ln -s " + scratch / "tmp/stage-temp-victim.cbz" +
           " \"$TMPDIR/stage-temp-link.cbz\"; "
           "echo "
           "\"VXL_RESULT:{\\\"Ok\\\":{\\\"pages\\\":1,\\\"tempFilePath\\\":\\\"$TMPDIR/stage-temp-link.cbz\\\"}}\"",
       "Comic helper returned no output"},
  };
  // The file has to exist before the loop. Otherwise the two cases that lead to it could be
  // refused merely because nothing is there.
  scratch.write("tmp/stage-temp-victim.cbz", "the user's file");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto script = scratch.script("child" + std::to_string(i), cases[i].body);
    EXPECT_EQ(run(script, {{"kind", "comic"}, {"input", "a"}, {"format", "cbz"}}), std::unexpected(cases[i].sentence))
        << cases[i].body;
  }
  // The refusals alone do not show that the file was left where it was and as it was.
  EXPECT_EQ(scratch.read("tmp/stage-temp-victim.cbz"), "the user's file");
  EXPECT_TRUE(helper_folders().empty());
}

TEST_F(HelperRun, ChildSeesItsPrivateFolderAsTemporaryFolder) {
  // Each check has an exit code of its own: 4 for the three variables naming one existing folder,
  // 5 for its name, 6 for its mode, 7 for the flag. Any of them makes the run fail. The request is
  // written one folder up, because the private folder is gone when the test reads it.
  auto script =
      scratch.script("env-child",
                     "[ -d \"$TMPDIR\" ] && [ \"$TMP\" = \"$TMPDIR\" ] && [ \"$TEMP\" = \"$TMPDIR\" ] || exit 4\n"
                     "case \"$(basename \"$TMPDIR\")\" in vxl-helper-*) ;; *) exit 5;; esac\n"
                     "[ \"$(stat -c %a \"$TMPDIR\")\" = 700 ] || exit 6\n"
                     "[ \"$1\" = --conversion-helper ] || exit 7\n"
                     "printf %s \"$2\" > \"$TMPDIR/../request.txt\"\n"
                     "echo 'VXL_RESULT:{\"Ok\":null}'");
  // The keys are given out of order and the backslash is escaped, so the expected text shows both
  // the sorting and a faithful second escaping.
  auto result = run(script, Json::parse(R"({"kind":"vector","input":"a\\b","format":"png","output":"c"})"));
  ASSERT_TRUE(result) << result.error();
  // The request reaches the child compact, keys in ascending order.
  EXPECT_EQ(scratch.read("tmp/request.txt"), R"({"format":"png","input":"a\\b","kind":"vector","output":"c"})");
}

TEST_F(HelperRun, ChildAsksForHugePagesAndKeepsTheUsersAllocatorTunables) {
  auto script = scratch.script("tunables-child",
                               "printf %s \"$GLIBC_TUNABLES\" > \"$TMPDIR/../tunables.txt\"\n"
                               "echo 'VXL_RESULT:{\"Ok\":null}'");
  const char* previous = std::getenv("GLIBC_TUNABLES");
  // Copied at once, since the text getenv points to may not survive the setenv calls below.
  std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  // Pairs of inherited value and what the child must see. An unset variable becomes the one
  // setting, another tunable keeps its place and gains the setting after a colon, and a value the
  // user chose for the same setting stays as it is.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
  };
  for (const auto& [inherited, seen] : cases) {
    if (inherited)
      ::setenv("GLIBC_TUNABLES", inherited->c_str(), 1);
    else
      ::unsetenv("GLIBC_TUNABLES");
    auto result = run(script, {{"kind", "vector"}, {"input", "a"}, {"format", "png"}, {"output", "c"}});
    ASSERT_TRUE(result) << result.error();
    // Each run overwrites the file, so it holds what the latest child saw.
    EXPECT_EQ(scratch.read("tmp/tunables.txt"), seen) << inherited.value_or("(none)");
  }
  if (saved)
    ::setenv("GLIBC_TUNABLES", saved->c_str(), 1);
  else
    ::unsetenv("GLIBC_TUNABLES");
}

TEST_F(HelperRun, CancelEndsTheChildAndRemovesItsFolder) {
  std::thread cancel([this] {
    // Gives the child time to start. A cancel that came sooner would end in the same sentence, so
    // the test does not hang on this delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)conversion_jobs::cancel_conversion_jobs("main", id);
  });
  auto started = std::chrono::steady_clock::now();
  auto result =
      run(VXL_FAKE_HELPER, {{"kind", "vector"}, {"input", "sleep"}, {"output", scratch / "o"}, {"format", "svg"}});
  cancel.join();
  EXPECT_EQ(result, std::unexpected(std::string("Conversion cancelled")));
  // The sentence alone would not tell a prompt cancel from one that took effect only much later.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(helper_folders().empty());
}

TEST_F(HelperRun, UnregisteredConversionStartsNothing) {
  // The script's one act is to make this file, so its absence shows that the refusal came before a
  // start and not after one.
  auto marker = scratch / "started";
  auto script = scratch.script("marker", "touch " + marker);
  auto result = run_native_helper("main", "never-begun", Json{{"kind", "vector"}}, HelperLaunch{script});
  EXPECT_EQ(result, std::unexpected(std::string("Conversion cancelled")));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(helper_folders().empty());
}

TEST_F(HelperRun, AFifoOrDeviceSourceIsRefusedBeforeAnyHelperStarts) {
  auto marker = scratch / "started";
  auto script = scratch.script("marker", "touch " + marker);
  auto fifo = scratch / "picture.svg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO without a writer blocks, and /dev/zero has no end, so a helper that got either
  // could stay busy without ever answering. The type has to be checked first.
  for (const auto& input : {fifo, std::string("/dev/zero")}) {
    Json request = {{"kind", "vector"}, {"input", input}, {"output", scratch / "out.png"}, {"format", "png"}};
    EXPECT_EQ(run(script, request), std::unexpected(input + " is not a regular file"));
    // Both ways of reaching a helper must refuse with the same sentence.
    EXPECT_EQ(run_resident(request), std::unexpected(input + " is not a regular file"));
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(helper_folders().empty());
}

TEST_F(HelperRun, TheResidentHelperForksEachConversionAsAChildOfTheProgram) {
  auto first = whoami();
  ASSERT_EQ(first.size(), 3u);
  // A conversion has gone through the resident by now, so there must be one.
  pid_t resident = resident_helper_pid();
  ASSERT_GT(resident, 0);
  // The program's own child, leading a group of its own, not the resident itself.
  EXPECT_EQ(first[1], ::getpid());
  EXPECT_EQ(first[2], first[0]);
  EXPECT_NE(first[0], resident);
  EXPECT_FALSE(testing::process_alive(first[0]));
  auto second = whoami();
  ASSERT_EQ(second.size(), 3u);
  EXPECT_NE(second[0], first[0]);
  // The conversions had different processes while the resident kept its pid: one resident serves
  // them in turn.
  EXPECT_EQ(resident_helper_pid(), resident);

  // The same answers and the same folder handling as a helper started for the conversion.
  auto comic = run_resident({{"kind", "comic"}, {"input", "book.cbr"}, {"format", "cbz"}});
  ASSERT_TRUE(comic) << comic.error();
  auto path = (*comic)["tempFilePath"].get<std::string>();
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(temp));
  EXPECT_EQ(scratch.read("tmp/" + fs::path(path).filename().string()), "archive cbz");
  EXPECT_EQ(run_resident({{"kind", "vector"}, {"input", "fail"}, {"output", scratch / "o"}, {"format", "svg"}}),
            std::unexpected(std::string("Unsupported vector conversion: bmp to svg")));
  EXPECT_TRUE(helper_folders().empty());
  EXPECT_EQ(resident_helper_pid(), resident);
}

TEST_F(HelperRun, ACrashingConversionEndsOnlyItsOwnChild) {
  ASSERT_EQ(whoami().size(), 3u);
  // Taken before the crash and compared after it. An unchanged pid means that the resident lived
  // through its child's end and was not merely replaced.
  pid_t resident = resident_helper_pid();
  EXPECT_EQ(run_resident({{"kind", "vector"}, {"input", "crash"}, {"output", scratch / "o"}, {"format", "svg"}}),
            std::unexpected(std::string("Native conversion helper failed")));
  EXPECT_EQ(resident_helper_pid(), resident);
  EXPECT_EQ(whoami().size(), 3u);
  EXPECT_TRUE(helper_folders().empty());
}

TEST_F(HelperRun, AResidentChildIsCancelledOrEndedAtItsTimeLimitWithItsTree) {
  std::thread cancel([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)conversion_jobs::cancel_conversion_jobs("main", id);
  });
  auto result = run_resident({{"kind", "vector"}, {"input", "sleep"}, {"output", scratch / "o"}, {"format", "svg"}});
  cancel.join();
  EXPECT_EQ(result, std::unexpected(std::string("Conversion cancelled")));
  EXPECT_TRUE(helper_folders().empty());
  pid_t resident = resident_helper_pid();
  EXPECT_GT(resident, 0);

  // A limit already past: the wait ends the child's tree and reports it killed.
  static int runs = 0;
  // A job of its own, because the fixture's is cancelled by now and a cancelled job takes no
  // child. The counter gives a repeated run in the same process a new id.
  std::string limited = "limited-" + std::to_string(++runs);
  ASSERT_TRUE(conversion_jobs::begin_conversion("main", limited));
  // Starts the child one level below run_native_helper, so that the test can hand its own time
  // limit to the wait.
  auto guard = conversion_jobs::start_conversion_process(
      [&] {
        return start_through_resident(VXL_FAKE_HELPER, "",
                                      R"({"format":"svg","input":"sleep","kind":"vector","output":"o"})", temp);
      },
      "main", limited);
  ASSERT_TRUE(guard) << guard.error().text;
  auto ended = conversion_jobs::wait_conversion_child(
      *guard, {},
      conversion_jobs::ConversionTimeLimit{std::chrono::steady_clock::now(), testing::scaled(std::chrono::seconds(5))});
  // Running out of time is no error of the wait itself: it answers, with `timed_out` set and the
  // child's status showing the kill.
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_TRUE(ended->timed_out);
  ASSERT_TRUE(ended->status);
  EXPECT_EQ(ended->status->signal, SIGKILL);
  (void)conversion_jobs::finish_conversion("main", limited);
  // Ending the child's tree must not reach the resident, although the resident forked that child.
  EXPECT_EQ(resident_helper_pid(), resident);
}

TEST_F(HelperRun, AResidentKilledBetweenConversionsIsReplacedWithoutAFailure) {
  ASSERT_EQ(whoami().size(), 3u);
  pid_t killed = resident_helper_pid();
  ASSERT_GT(killed, 0);
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  // Whether the loss shows before the request is sent or after, the conversion is served
  // (by a helper of its own if need be), and a later one has a new resident.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(whoami().size(), 3u) << i;
  EXPECT_FALSE(testing::process_alive(killed));
  // Asked after the second run, since the first may have been served without a resident.
  pid_t replacement = resident_helper_pid();
  EXPECT_GT(replacement, 0);
  EXPECT_NE(replacement, killed);
}

TEST_F(HelperRun, NeitherTheResidentNorAConversionItForkedOutlivesTheProgram) {
  // Carries the pids out of the forked program, whose memory the test does not share.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  auto out = scratch / "left.txt";
  // A stand-in program: one conversion through its resident still running, then an end
  // without any exit handler, as a kill would leave it.
  pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::close(report[0]);
    // Detached, because this conversion waits for a file that nobody makes, so a join would not
    // return.
    std::thread([&] {
      (void)run_resident(
          {{"kind", "vector"}, {"input", "await:" + scratch / "never"}, {"output", out}, {"format", "svg"}});
    }).detach();
    // Waits until the conversion has written its pids, so that the program ends while the child is
    // truly running.
    auto started = testing::read_pids(out + ".started", 3);
    // The -1 marks a child that did not report; the check for a positive pid then fails instead of
    // a wrong process being looked up.
    std::array<pid_t, 2> pids = {resident_helper_pid(), started.empty() ? -1 : started[0]};
    (void)!::write(report[1], pids.data(), sizeof pids);
    ::_exit(0);
  }
  ::close(report[1]);
  std::array<pid_t, 2> pids = {-1, -1};
  // The test's own write end is closed by now, so if the program died without reporting, the read
  // returns short instead of blocking.
  EXPECT_EQ(::read(report[0], pids.data(), sizeof pids), static_cast<ssize_t>(sizeof pids));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  for (pid_t pid : pids) {
    ASSERT_GT(pid, 0);
    // Polled, since both processes end some time after the program does and the test cannot wait
    // for them as its own children.
    EXPECT_TRUE(
        testing::eventually([&] { return !testing::process_alive(pid); }, testing::scaled(std::chrono::seconds(10))))
        << pid;
  }
}

TEST_F(HelperRun, AResidentChildHoldsOnlyItsOwnStreamsAndHasNoNetwork) {
  // Another conversion runs meanwhile, so that its pipes would be there to leak.
  auto other = scratch / "other.txt";
  Result<Json> other_result;
  std::thread running([&] {
    other_result =
        run_resident({{"kind", "vector"}, {"input", "await:" + scratch / "go"}, {"output", other}, {"format", "svg"}});
  });
  // From here until "go" is written the other conversion is running, so its pipes are open while
  // the probe looks.
  ASSERT_EQ(testing::read_pids(other + ".started", 3).size(), 3u);

  auto out = scratch / "probe.txt";
  auto probe = run_resident({{"kind", "vector"}, {"input", "probe"}, {"output", out}, {"format", "svg"}});
  // Written before any check of the probe, so that the other run is released and its thread joined
  // in every case. An early return with the thread still joinable would end the whole test
  // program.
  scratch.write("go", "");
  running.join();
  ASSERT_TRUE(probe) << probe.error();
  ASSERT_TRUE(other_result) << other_result.error();
  std::istringstream lines(scratch.read("probe.txt"));
  // The probe's first line names its network namespace; each line after it is a descriptor it
  // found open.
  std::string network, descriptor, rest;
  std::getline(lines, network);
  EXPECT_FALSE(network.empty());
  // On Linux the link's text holds the number of the namespace, so a different text means a
  // network apart from the program's.
  EXPECT_NE(network, fs::read_symlink("/proc/self/ns/net").string());
  // Nothing past standard input, output and error: no control socket, no other conversion's pipes.
  while (std::getline(lines, descriptor)) rest += descriptor + "\n";
  EXPECT_EQ(rest, "");
}

TEST_F(HelperRun, AConversionOutlivesItsResidentAndALaterOneHasANewResident) {
  ASSERT_EQ(whoami().size(), 3u);
  pid_t killed = resident_helper_pid();
  auto out = scratch / "awaited.txt";
  Result<Json> result;
  std::thread running([&] {
    result =
        run_resident({{"kind", "vector"}, {"input", "await:" + scratch / "go"}, {"output", out}, {"format", "svg"}});
  });
  // The child must be running before the resident is killed. Otherwise the run could fall back to
  // a helper of its own and show nothing about outliving the resident.
  ASSERT_EQ(testing::read_pids(out + ".started", 3).size(), 3u);
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  // Waits until the program has noticed the loss, so "go" is written with the old resident already
  // given up.
  EXPECT_TRUE(
      testing::eventually([&] { return resident_helper_pid() != killed; }, testing::scaled(std::chrono::seconds(10))));
  scratch.write("go", "");
  running.join();
  ASSERT_TRUE(result) << result.error();
  // "go" was written after the kill, so the finished output shows that the conversion ran to its
  // end without its resident.
  EXPECT_EQ(scratch.read("awaited.txt"), "done");
  EXPECT_EQ(whoami().size(), 3u);
  // Checked apart from the comparison below, which having no resident at all would also satisfy.
  EXPECT_GT(resident_helper_pid(), 0);
  EXPECT_NE(resident_helper_pid(), killed);
}

TEST_F(HelperRun, AProgramThatCannotServeAsResidentIsStartedForEachConversion) {
  auto tries = scratch / "tries";
  // Asked to be a resident, the script adds one empty line to `tries` and exits without serving.
  // With other arguments it answers like a plain helper, so the file counts only the attempts at a
  // resident.
  auto script = scratch.script("no-resident", "if [ \"$1\" = --conversion-helper-resident ]; then echo >> " + tries +
                                                  "; exit 0; fi\necho 'VXL_RESULT:{\"Ok\":null}'");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(run_native_helper("main", id, {{"kind", "vector"}, {"input", "a"}, {"output", "b"}, {"format", "png"}},
                                HelperLaunch{script, true}),
              Json(nullptr))
        << i;
  // Tried once; after a resident that never served, the program no longer waits for one.
  EXPECT_EQ(scratch.read("tries"), "\n");
  EXPECT_TRUE(helper_folders().empty());
}

// The resident serves only the socket pair its own parent made; anything else ends it at once
// with 2, before it loads a library.
TEST(ResidentHelper, ServesOnlyASocketPairItsParentMade) {
  struct Case {
    const char* what;
    int domain_type;  // 0: a pipe
    // Puts a shell between the test and the helper, which makes the test, as maker of the socket
    // pair, its grandparent.
    bool under_shell;
    int code;
  };
  const std::vector<Case> cases = {
      {"a pipe", 0, false, 2},
      {"a stream socket", SOCK_STREAM, false, 2},
      {"a socket pair of its grandparent", SOCK_SEQPACKET, true, 2},
      {"its parent's socket pair (ends when the parent closes it)", SOCK_SEQPACKET, false, 0},
  };
  for (const auto& c : cases) {
    int fds[2];
    // Both ends close on exec, so the helper keeps just the copy that dup2 puts on its standard
    // output. A second copy of the test's end inside the helper would hide the parent's close from
    // it.
    ASSERT_EQ(
        c.domain_type == 0 ? ::pipe2(fds, O_CLOEXEC) : ::socketpair(AF_UNIX, c.domain_type | SOCK_CLOEXEC, 0, fds), 0);
    // For the pipe the second descriptor is the writing end, which suits a standard output; the
    // two ends of a socket pair are alike.
    int ours = fds[0], theirs = fds[1];
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(theirs, STDOUT_FILENO);
      // The `exit $?` after the command keeps the shell from replacing itself with the helper,
      // which would turn the helper into a direct child again.
      if (c.under_shell)
        ::execl("/bin/sh", "sh", "-c", "\"$0\" --conversion-helper-resident; exit $?", VXL_FAKE_HELPER, nullptr);
      else
        ::execl(VXL_FAKE_HELPER, VXL_FAKE_HELPER, "--conversion-helper-resident", nullptr);
      ::_exit(127);
    }
    ::close(theirs);
    ::close(ours);
    int status = 0;
    // The test's end is closed by now. That close is what ends the accepted helper with 0; waiting
    // before it would hang in the last case.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << c.what;
  }
}

}  // namespace
}  // namespace vxl::conversion_helper
