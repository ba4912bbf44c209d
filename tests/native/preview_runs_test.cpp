// Preview tool runs and the editor commands that run tools: stand-in scripts for the run's
// limits, cancels and the pixel-format cache, then Debian's FFmpeg and ImageMagick on
// generated media for the metadata, posters, GIF movies, source headers and encoder formats.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "compression_editor/pixel_formats.hpp"
#include "compression_editor/preview_runs.hpp"
#include "conversion_jobs/registry.hpp"
#include "platform/pipe_reader.hpp"
#include "preview_fixture.hpp"
#include "preview_storage/preview_storage.hpp"
#include "platform/result.hpp"

using namespace vxl::compression_editor;
using vxl::Json;
using vxl::testing::eventually;
using vxl::testing::have_program;
using vxl::testing::kAnswersVersion;
using vxl::testing::kFfmpeg;
using vxl::testing::kWorker;
using vxl::testing::PreviewShell;
using vxl::testing::process_alive;
using vxl::testing::read_pids;

namespace {

// Most tests here end by listing the preview files left in the temporary folder, because a run
// that fails or is cancelled must take its own output with it and leave its input alone.
class PreviewRuns : public vxl::testing::TempFolderTest {
 protected:
  // The result holds bare names such as "stage-temp-a.gif", not paths.
  std::vector<std::string> previews() { return names_in(temp, "stage-temp-"); }
  // The job is moved to the caller, whose variable then decides how long it lives. The error text
  // is read only when the expectation fails, since a successful result has none.
  PreviewJob job_of(PreviewShell& s, std::string_view label = "main") {
    auto job = PreviewJob::begin(s.shell, label);
    EXPECT_TRUE(job) << job.error();
    return std::move(*job);
  }
  std::size_t lines_in(const std::string& file) {
    std::ifstream in(file);
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  }
};

// A tool that ran and exited with a nonzero code is still a successful result, and the caller
// reads exit_code. The error side is kept for runs that could not start or were stopped.
TEST_F(PreviewRuns, AnswersOutputExitCodesAndStartFailures) {
  PreviewShell s;
  auto job = job_of(s);
  // The shell's printf turns \377 into the single byte 0xFF, which is not valid UTF-8 on its own,
  // so the test can see that the output comes back unconverted. "a b" must arrive as one argument.
  auto tool = scratch.script("tool", "printf 'out %s' \"$1\"; printf 'bad\\377' >&2; exit 3");
  auto run = run_preview_tool(job, tool, {"a b"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 3u);
  EXPECT_EQ(run->out, "out a b");
  EXPECT_EQ(run->err, "bad\xFF");
  auto missing = run_preview_tool(job, scratch / "no-such-tool", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // A slot that holds a program answers it without a lookup.
  std::optional<std::string> slot = scratch / "gone";
  // No such file exists, which shows that a filled slot is returned as it stands, without checking
  // the disk or asking the detection.
  EXPECT_EQ(resolve_preview_tool(job, slot, "ffmpeg"), scratch / "gone");
  EXPECT_TRUE(s.lookups.empty());
  s.ffmpeg.reset();
  s.magick.reset();
  // The same slot serves both calls. It has to stay empty after the first failure, or the second
  // call would return its content without a lookup.
  std::optional<std::string> empty;
  EXPECT_EQ(resolve_preview_tool(job, empty, "ffmpeg").error(), "FFmpeg is needed to inspect this file");
  EXPECT_EQ(resolve_preview_tool(job, empty, "magick").error(), "ImageMagick is needed to inspect this image");
}

// A preview tool's error output is kept by its last part, from a line start, ending with what
// the tool said last; one that floods its standard output is ended with a sentence.
TEST_F(PreviewRuns, BothOutputsOfARunStayBounded) {
  PreviewShell s;
  auto job = job_of(s);
  // The numbers alone come to 14888896 bytes, and the sentence that matters is written last.
  // Keeping the start of the output instead of its end would lose it.
  auto chatty =
      scratch.script("chatty", "seq 1 2000000 >&2\necho 'At least one output file must be specified' >&2\nexit 1");
  auto run = run_preview_tool(job, chatty, {});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 1u);
  // The kept text may grow to twice the tail size before it is cut, so its length lies between one
  // and two tails and not at an exact figure.
  EXPECT_LE(run->err.size(), 2 * vxl::platform::PipeReader::kTailBytes);
  EXPECT_GE(run->err.size(), vxl::platform::PipeReader::kTailBytes);
  EXPECT_TRUE(run->err.ends_with("1999999\n2000000\nAt least one output file must be specified\n"));
  // Whole lines: a number cut at its front would not be one less than the next line's.
  std::istringstream lines(run->err);
  long first = 0, second = 0;
  lines >> first >> second;
  EXPECT_EQ(second, first + 1) << run->err.substr(0, 40);

  // This writes 64 MiB without a single newline, so the limit has to count bytes and cannot wait
  // for a line to end. The error names the tool by its file name, not its full path.
  auto flood = scratch.script("flood", "head -c 67108864 /dev/zero | tr '\\0' y");
  auto flooded = run_preview_tool(job, flood, {});
  ASSERT_FALSE(flooded);
  EXPECT_EQ(flooded.error(), "flood wrote more than 4 MiB to its standard output and was stopped");
}

// The limit ends the whole tree, a background child included, and the job leaves the registry.
TEST_F(PreviewRuns, ARunPastItsLimitLeavesNoProcess) {
  PreviewShell s;
  // The limit is far below the script's 30 seconds, so the run can only end by being stopped.
  s.services->run_limit = std::chrono::milliseconds(400);
  auto pids = scratch / "pids";
  // $! is the background child and $$ the script itself. Both are recorded because ending only the
  // script would leave the child running.
  auto tool = scratch.script("slow", "sleep 30 & echo $! >> " + pids + "\necho $$ >> " + pids + "\nsleep 30");
  std::string id;
  {
    // The inner block ends the job before the registry is read; its id is copied out first because
    // it is needed afterwards.
    auto job = job_of(s);
    id = job.id();
    auto run = run_preview_tool(job, tool, {});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "Reading the preview took too long");
  }
  // A stopped process can stay visible for a moment, so the check is repeated until it is gone.
  for (pid_t pid : read_pids(pids, 2)) EXPECT_TRUE(eventually([&] { return !process_alive(pid); })) << pid;
  // Only this job's id is looked for. The registry is reached without a shell and is shared by the
  // whole process, so the list need not be empty.
  auto ids = vxl::conversion_jobs::conversion_ids_of("main");
  ASSERT_TRUE(ids);
  EXPECT_EQ(std::count(ids->begin(), ids->end(), id), 0);
}

// Cancelling the window's conversions (what closing the window does) ends a running preview
// and removes the file it was writing.
TEST_F(PreviewRuns, ACancelledEditorLeavesNoProcessAndNoPreviewFile) {
  // The render runs on a second thread so that this one can cancel it midway, as a closing window
  // would.
  PreviewShell s;
  auto pids = scratch / "pids";
  // Writes its last argument (the movie), then hangs.
  auto ffmpeg =
      scratch.script("ffmpeg", "for last; do :; done\necho movie > \"$last\"\necho $$ >> " + pids + "\nsleep 30");
  std::string gif = scratch.write("tmp/stage-temp-a.gif", "GIF89a");
  vxl::Result<std::string> answer;
  // The job is started here and not in the thread, because the cancel below needs its id.
  auto job = job_of(s, kWorker);
  // The thread writes answer, which this thread reads only after join().
  std::thread running([&] { answer = render_gif_preview(job, ffmpeg, gif); });
  // The script records its pid after writing the movie, so once the pid can be read the movie file
  // is there for the count that follows.
  auto pid = read_pids(pids, 1).at(0);
  ASSERT_EQ(previews().size(), 2u);  // the GIF and the movie being written
  ASSERT_TRUE(vxl::conversion_jobs::cancel_conversion_jobs(kWorker, job.id()));
  running.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Conversion cancelled");
  EXPECT_TRUE(eventually([&] { return !process_alive(pid); }));
  // Only the unfinished movie is removed. The GIF was the input and does not belong to this run.
  EXPECT_EQ(previews(), std::vector<std::string>{"stage-temp-a.gif"});
}

TEST_F(PreviewRuns, GifMovieRefusalsAndAFailedRunLeaveNoFile) {
  PreviewShell s;
  // The upper-case extension shows that the GIF check ignores case, since this file is accepted
  // further down.
  std::string gif = scratch.write("tmp/stage-temp-b.GIF", "GIF89a");
  std::string png = scratch.write("tmp/stage-temp-c.png", "png");
  std::string own = scratch.write("mine.gif", "GIF89a");
  // An allowed GIF of the user's is still refused below: the command takes only preview files,
  // whatever the scope says.
  s.allowed = {own};
  // Each row breaks one rule: a window that is no converter, a worker label without a UUID, a
  // preview that is no GIF, a GIF outside the temporary folder, and a preview name with no file
  // behind it.
  for (auto [label, path] : std::vector<std::pair<std::string, std::string>>{
           {"settings", gif}, {"quick-job-x", gif}, {"main", png}, {"main", own}, {"main", temp + "/stage-temp-d.gif"}})
    EXPECT_EQ(s.error(label, "gif_preview_movie", {{"path", path}}), "Invalid GIF preview") << label << path;
  // Detection comes before the space check.
  s.ffmpeg.reset();
  // Ten MiB is below the preview floor, so at this point both the tool and the space are lacking
  // and the answer shows which is checked first.
  s.free_bytes = 10 * 1024 * 1024;
  EXPECT_EQ(s.error("main", "gif_preview_movie", {{"path", gif}}), "FFmpeg is needed to preview this GIF");
  s.ffmpeg = scratch.script("ffmpeg", "echo ran >> " + scratch / "ran");
  EXPECT_EQ(s.error("main", "gif_preview_movie", {{"path", gif}}), vxl::preview_storage::kDiskMessage);
  // The script would have left this file, so its absence proves that low space stops the command
  // before the tool starts.
  EXPECT_FALSE(std::filesystem::exists(scratch / "ran"));
  // A tool that writes half a movie and fails: the movie goes, the sentence is a preview one.
  s.free_bytes.reset();
  s.ffmpeg = scratch.script("ffmpeg", "for last; do :; done\necho half > \"$last\"\necho 'Invalid data' >&2\nexit 1");
  EXPECT_EQ(s.error("quick", "gif_preview_movie", {{"path", gif}}), vxl::preview_storage::kDecodeMessage);
  // The two files are the GIF and the PNG written at the start; the half movie is gone.
  EXPECT_EQ(previews().size(), 2u);
}

TEST_F(PreviewRuns, PosterFrameRefusalsInOrder) {
  PreviewShell s;
  std::string video = scratch.write("v.mp4", "x");
  std::string preview = scratch.write("tmp/stage-temp-v.mp4", "x");
  s.allowed = {video};
  // The first row uses a file that "main" may open, yet the worker is refused it: in this command
  // the scope helps only the main window, while a preview file works from the worker as well.
  // Position -0.001 is refused, although -0.0 passes below.
  struct Case {
    const char* label;
    std::string path;
    Json position;
  } refused[] = {{kWorker, video, 1},    {"settings", preview, 1},    {"quick-job-1", preview, 1},
                 {"main", "v.mp4", 1},   {"main", scratch.path(), 1}, {"main", scratch.write("o.mp4", "x"), 1},
                 {"main", video, -0.001}};
  for (const auto& c : refused)
    EXPECT_EQ(s.error(c.label, "quick_editor_poster", {{"path", c.path}, {"position", c.position}}),
              "Invalid preview frame")
        << c.label << " " << c.path;
  // The tool is missing and the space is one byte short, and the missing tool is reported. Getting
  // this far also shows that -0.0 counts as a valid position.
  s.ffmpeg.reset();
  s.free_bytes = vxl::preview_storage::kPreviewMinFreeBytes - 1;
  EXPECT_EQ(s.error(kWorker, "quick_editor_poster", {{"path", preview}, {"position", -0.0}}),
            "FFmpeg is needed to preview this file");
  // Exit 0 with an empty picture is no poster: the file goes and a preview sentence answers.
  s.ffmpeg = scratch.script("ffmpeg", "for last; do :; done\n: > \"$last\"\necho 'Permission denied' >&2");
  EXPECT_EQ(s.error("main", "quick_editor_poster", {{"path", video}, {"position", 12}}),
            vxl::preview_storage::kDiskMessage);
  // One byte more reaches the floor. The space no longer explains the failure, so "Permission
  // denied" in the tool's output now selects the write message.
  s.free_bytes = vxl::preview_storage::kPreviewMinFreeBytes;
  EXPECT_EQ(s.error("main", "quick_editor_poster", {{"path", video}, {"position", 12}}),
            "Couldn\u2019t write the preview. Check free disk space and temporary-folder permissions.");
  EXPECT_EQ(previews(), std::vector<std::string>{"stage-temp-v.mp4"});
}

// FFmpeg exits with an error when it is given an input and no output, but it has printed the
// header by then. The command therefore answers the error text and does not treat exit code 1 as a
// failure.
TEST_F(PreviewRuns, SourceHeadersAnswerTheWholeErrorText) {
  PreviewShell s;
  std::string source = scratch.write("in.ts", "x");
  std::string preview = scratch.write("tmp/stage-temp-h.mp4", "x");
  s.allowed = {source};
  // The version line comes first because a chosen program must pass that probe. Otherwise the
  // script prints each argument followed by "|", so the answer shows the exact argument list.
  auto ffmpeg =
      scratch.script("ffmpeg", kAnswersVersion + "printf '%s|' \"$@\" >&2; printf '\\nbad \\377 byte\\n' >&2; exit 1");
  // PreviewShell::call() also writes the tool into the settings, which makes it the program the
  // settings name.
  auto headers = [&](const std::string& label, const std::string& path, const std::string& tool) {
    return s.error(label, "compression_source_headers", {{"path", path}, {"manualToolPath", tool}});
  };
  // The .ts extension adds "-f mpegts". The byte 0xFF becomes U+FFFD, the three bytes EF BF BD,
  // because JSON text has to be valid UTF-8.
  EXPECT_EQ(headers("main", source, ffmpeg), "<ok \"-nostdin|-hide_banner|-max_pixels|100000000|-f|mpegts|-i|" +
                                                 source + "|\\nbad \xEF\xBF\xBD byte\\n\">");
  // The first 52 characters end right after "-i|", which leaves out the path. An .mp4 file gets no
  // forced format, and a preview file is accepted from the worker without being in the scope.
  EXPECT_EQ(headers(kWorker, preview, ffmpeg).substr(0, 52), "<ok \"-nostdin|-hide_banner|-max_pixels|100000000|-i|");
  for (auto [label, path] : std::vector<std::pair<std::string, std::string>>{{"settings", source},
                                                                             {"log", source},
                                                                             {"main", "in.ts"},
                                                                             {"main", scratch.path()},
                                                                             {"main", scratch.write("other.ts", "x")}})
    EXPECT_EQ(headers(label, path, ffmpeg), "The compression source is no longer available") << label << path;
  // A single space is taken as a program name and started, so the system's own error comes back.
  EXPECT_EQ(headers("main", source, " "), "No such file or directory (os error 2)");
}

TEST_F(PreviewRuns, EncoderPixelFormatsAreCachedPerProgram) {
  PreviewShell s;
  // There is one cache for the whole process, and it outlives each test's shell.
  auto& cache = EncoderPixelFormatCache::instance();
  auto count = scratch / "runs";
  // The fourth argument is "encoder=NAME", and each run logs it. The version probe exits before
  // that line and is not counted. One list goes to standard output and the other to standard
  // error, so both must be read, and exit code 1 must not spoil either.
  auto fake = [&](const std::string& name) {
    return scratch.script(name, kAnswersVersion + "echo \"$4\" >> " + count +
                                    "\ncase \"$4\" in encoder=libx264) echo '    Supported pixel formats: yuv420p "
                                    "nv12';; encoder=png) echo 'Supported pixel formats: rgb24' >&2;; esac\nexit 1");
  };
  auto formats = [&](const std::string& label, const std::string& tool) {
    return s.call(label, "video_encoder_pixel_formats", {{"manualToolPath", tool}});
  };
  auto ffmpeg = fake("ffmpeg");
  auto first = formats("main", ffmpeg);
  ASSERT_TRUE(first) << first.error();
  // The answer has an entry for each encoder asked, even where the tool said nothing: libx265 gets
  // an empty array instead of being left out.
  EXPECT_EQ(first->size(), 27u);
  EXPECT_EQ((*first)["libx264"], Json({"yuv420p", "nv12"}));
  EXPECT_EQ((*first)["png"], Json({"rgb24"}));
  EXPECT_EQ((*first)["libx265"], Json::array());
  EXPECT_EQ(lines_in(count), 27u);
  // A different window asks about the same program and gets the stored answer, so the window is
  // not part of the key.
  EXPECT_EQ(formats(kWorker, ffmpeg), first);
  EXPECT_EQ(lines_in(count), 27u);  // unchanged program: no run
  // Only the file's times change, not its path or content. That alone must make the entry stale,
  // so that an FFmpeg replaced in place is asked again: 27 runs become 54.
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(ffmpeg.c_str(), times), 0);
  ASSERT_TRUE(formats("quick", ffmpeg));
  EXPECT_EQ(lines_in(count), 54u);
  // The touched program was the second key; two more fill the cache to four, and storing the
  // fifth empties it first.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(formats("main", fake("ffmpeg-" + std::to_string(i))));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(s.error("settings", "video_encoder_pixel_formats", {{"manualToolPath", ffmpeg}}),
            "Open encoding settings in the converter");
  EXPECT_EQ(s.error("main", "video_encoder_pixel_formats", {{"manualToolPath", " "}}),
            "No such file or directory (os error 2)");
  // Neither refused call has added an entry.
  EXPECT_EQ(cache.size(), 1u);
  // Two calls at once for one program run its encoders once.
  auto once = fake("ffmpeg-shared");
  std::size_t before = lines_in(count);
  std::thread other([&] { EXPECT_TRUE(formats("quick", once)); });
  EXPECT_TRUE(formats("main", once));
  other.join();
  // Had each call run the encoders itself, the difference would be 54.
  EXPECT_EQ(lines_in(count) - before, 27u);
}

// The previews run FFmpeg from where it was found or from the program the settings name,
// which must say it is FFmpeg: a page's own program is not run.
TEST_F(PreviewRuns, APagesOwnProgramRunsNoPreview) {
  PreviewShell s;
  std::string source = scratch.write("in.ts", "x");
  s.allowed = {source};
  const std::string refused = "/bin/sh does not say it is FFmpeg, so Vextrel does not run it";
  // The call writes /bin/sh into the settings, so it is the named program and exists; what refuses
  // it is its answer to the version probe.
  EXPECT_EQ(s.error("main", "video_encoder_pixel_formats", {{"manualToolPath", "/bin/sh"}}), refused);
  EXPECT_EQ(s.error("main", "compression_source_headers", {{"path", source}, {"manualToolPath", "/bin/sh"}}), refused);
}

// The encoders are asked one after the other in their order, and the first run that fails
// ends the call: a program gone after two runs fails the third start, one that hangs on the
// third encoder costs one time limit; neither leaves anything in the cache.
TEST_F(PreviewRuns, EncoderPixelFormatsStopAtTheFirstFailedRun) {
  PreviewShell s;
  s.services->run_limit = vxl::testing::scaled(std::chrono::seconds(5));
  auto& cache = EncoderPixelFormatCache::instance();
  // The size is compared with its value at the start and not with 0, since other tests in the same
  // process may have filled the cache.
  const std::size_t cached = cache.size();
  auto asked = [&](const std::string& log) {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> first_three = {"encoder=libx264", "encoder=libx264rgb", "encoder=libopenh264"};

  auto gone_log = scratch / "gone-runs";
  // The script deletes its own file while it handles the second encoder. That run still finishes
  // normally, and the third one cannot start.
  auto gone = scratch.script("ffmpeg-gone", kAnswersVersion + "echo \"$4\" >> " + gone_log +
                                                "\n[ \"$4\" = encoder=libx264rgb ] && rm \"$0\"\nexit 0");
  EXPECT_EQ(s.error("main", "video_encoder_pixel_formats", {{"manualToolPath", gone}}),
            "No such file or directory (os error 2)");
  EXPECT_EQ(asked(gone_log), std::vector<std::string>(first_three.begin(), first_three.begin() + 2));

  auto hang_log = scratch / "hang-runs";
  // With exec the sleep takes the script's place. The encoder is logged before the hang, so the
  // log holds three names, and the absence of a fourth shows that the call stopped there.
  auto hanging = scratch.script("ffmpeg-hang", kAnswersVersion + "echo \"$4\" >> " + hang_log +
                                                   "\n[ \"$4\" = encoder=libopenh264 ] && exec sleep 60\nexit 0");
  EXPECT_EQ(s.error("main", "video_encoder_pixel_formats", {{"manualToolPath", hanging}}),
            "Reading the preview took too long");
  EXPECT_EQ(asked(hang_log), first_three);
  EXPECT_EQ(cache.size(), cached);
}

// ---- Debian's FFmpeg and ImageMagick on generated media ----

class RealTools : public PreviewRuns {
 protected:
  // The base setup runs first because the folders come from it. A skip in SetUp also keeps the
  // test body from running.
  void SetUp() override {
    PreviewRuns::SetUp();
    if (!have_program(kFfmpeg) || !have_program(vxl::testing::kMagick)) GTEST_SKIP() << "no FFmpeg or ImageMagick";
  }
  // Each argument is put in single quotes for the shell, which protects characters such as "@" and
  // spaces. An argument that itself contains a single quote would break the command line.
  std::string make(const std::string& name, std::vector<std::string> args) {
    std::string out = scratch / name;
    std::string line = std::string(kFfmpeg) + " -v error -y";
    for (const auto& a : args) line += " '" + a + "'";
    EXPECT_EQ(std::system((line + " '" + out + "'").c_str()), 0) << line;
    return out;
  }
  // The poster and movie paths are fresh names; everything else is compared exactly.
  std::string shape(const Json& answer) {
    return std::regex_replace(answer.dump(), std::regex(temp + "/stage-temp-[0-9a-f-]{36}\\.(png|mp4)"), "<$1>");
  }
  // An unreadable file counts as 0x0, so the caller's comparison fails without reading an empty
  // result.
  static std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& path) {
    auto size = read_png_size(path);
    EXPECT_TRUE(size) << path;
    return size.value_or(std::pair{0u, 0u});
  }
  // The colour type is at offset 25 of a PNG, after the 8-byte signature, the chunk's length and
  // type, width, height and bit depth: 8 + 4 + 4 + 4 + 4 + 1. A shorter file leaves a 0 there.
  static int png_colour_type(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[26] = {};
    in.read(header, sizeof header);
    return static_cast<unsigned char>(header[25]);
  }
};

TEST_F(RealTools, EditorMetadataAnswersExactJsonAndWritesItsPosters) {
  PreviewShell s;
  auto plain = make("plain.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "1", "-c:v", "libx264",
                                  "-pix_fmt", "yuv420p"});
  // The stream is copied, so the stored frames stay 64x48 and only the rotation tag is new. The
  // metadata must answer the size as shown, 48x64.
  auto rotated = make("rotated.mp4", {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
  auto webm = make("alpha.webm", {"-f", "lavfi", "-i", "color=c=red@0.5:s=32x24:r=10,format=yuva420p", "-t", "1",
                                  "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p"});
  auto wav = make("tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "1"});
  auto gif = make("anim.GIF", {"-f", "lavfi", "-i", "testsrc=size=40x30:rate=5", "-t", "1", "-f", "gif"});
  auto png = make("still.png", {"-f", "lavfi", "-i", "testsrc=size=50x20", "-frames:v", "1"});
  s.allowed = {rotated, webm, wav, gif, png};
  // The lists run in parallel: entry i of temporal and of video describes file i. The sound file
  // is temporal without video and so gets no size and no poster; the still picture is neither and
  // gets its poster's size as well.
  auto answer = s.call(kWorker, "quick_editor_metadata",
                       {{"files", {rotated, webm, wav, gif, png}},
                        {"temporal", {true, true, true, true, false}},
                        {"video", {true, true, false, true, false}},
                        {"mode", "trim"}});
  ASSERT_TRUE(answer) << answer.error();
  // The keys are printed in alphabetical order, so the whole answer can be compared as one string.
  EXPECT_EQ(shape(*answer),
            "[{\"duration\":1.0,\"frameRate\":25.0,\"height\":64,\"poster\":\"<png>\",\"temporal\":true,"
            "\"video\":true,\"width\":48},"
            "{\"duration\":1.0,\"frameRate\":10.0,\"height\":24,\"poster\":\"<png>\",\"temporal\":true,"
            "\"video\":true,\"width\":32},"
            "{\"duration\":1.0,\"temporal\":true,\"video\":false},"
            "{\"duration\":1.0,\"frameRate\":5.0,\"height\":30,\"playbackPath\":\"<mp4>\",\"poster\":\"<png>\","
            "\"temporal\":true,\"video\":true,\"width\":40},"
            "{\"height\":20,\"poster\":\"<png>\",\"posterHeight\":20,\"posterWidth\":50,\"temporal\":false,"
            "\"video\":false,\"width\":50}]");
  // The rotated video's poster is upright; the WebM poster kept its alpha plane.
  EXPECT_EQ(png_size((*answer)[0]["poster"]), (std::pair{48u, 64u}));
  // Type 6 is colour with an alpha channel.
  EXPECT_EQ(png_colour_type((*answer)[1]["poster"]), 6);
  EXPECT_EQ(png_size((*answer)[4]["poster"]), (std::pair{50u, 20u}));
  EXPECT_EQ(previews().size(), 5u);  // four posters and the GIF's movie stay for the page
}

// The first two files succeed and have written their posters and a movie by the time the third
// fails, so the cleanup has to reach back over the whole call. Cropping needs dimensions, which a
// sound file does not have, although trimming accepts one.
TEST_F(RealTools, AFailureOnTheThirdFileLeavesNoFiles) {
  PreviewShell s;
  auto mp4 = make("a.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "1", "-c:v", "libx264"});
  auto gif = make("b.gif", {"-f", "lavfi", "-i", "testsrc=size=40x30:rate=5", "-t", "1"});
  auto wav = make("c.wav", {"-f", "lavfi", "-i", "sine=frequency=440", "-t", "1"});
  s.allowed = {mp4, gif, wav};
  Json args = {{"files", {mp4, gif, wav}}, {"temporal", {true, true, true}}, {"video", {true, true, false}}};
  args["mode"] = "crop";
  EXPECT_EQ(s.error("main", "quick_editor_metadata", args), "Couldn't read the dimensions of " + wav);
  EXPECT_EQ(previews(), std::vector<std::string>{});
  // The selection and shape checks come first, in that order.
  args["mode"] = "Crop";
  EXPECT_EQ(s.error("main", "quick_editor_metadata", args), "Invalid editor selection");
  args["files"] = Json::array();
  EXPECT_EQ(s.error("main", "quick_editor_metadata", args), "The preview selection is no longer available");
  EXPECT_EQ(s.error("settings", "quick_editor_metadata", args), "The editor selection is no longer available");
}

TEST_F(RealTools, GifMoviePlaysAndPosterFramesAreWritten) {
  PreviewShell s;
  // An odd width exercises the rounding: 81 becomes 80, and the matching height of about 29.6 goes
  // to the even 30. Two seconds at 5 frames a second are 10 frames, which the probe must count
  // once each.
  auto made = make("g.gif", {"-f", "lavfi", "-i", "testsrc=size=81x30:rate=5", "-t", "2"});
  std::string gif = temp + "/stage-temp-g.gif";
  // The movie command takes only preview files, so the GIF is copied into the temporary folder
  // under such a name.
  std::filesystem::copy_file(made, gif);
  auto movie = s.call(kWorker, "gif_preview_movie", {{"path", gif}});
  ASSERT_TRUE(movie) << movie.error();
  std::string probe =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
      movie->get<std::string>() + "' > '" + scratch / "probe" + "'";
  ASSERT_EQ(std::system(probe.c_str()), 0);
  EXPECT_EQ(scratch.read("probe"), "h264,80,30,10\n");

  // A PNG has no need for even sides, so the poster keeps the full width of 81.
  auto poster = s.call(kWorker, "quick_editor_poster", {{"path", gif}, {"position", 0.5}});
  ASSERT_TRUE(poster) << poster.error();
  EXPECT_EQ(png_size(poster->get<std::string>()), (std::pair{81u, 30u}));
}

// What the main window's source-aware defaults read: the header text and the encoder formats.
TEST_F(RealTools, SourceHeadersAndEncoderFormatsOfTheRealFfmpeg) {
  PreviewShell s;
  // The 24-bit samples are carried in 32-bit ones, and the header has to tell both, because "s32"
  // alone would hide the real depth.
  auto flac = make("deep.flac", {"-f", "lavfi", "-i", "sine=frequency=440", "-t", "1", "-sample_fmt", "s32",
                                 "-bits_per_raw_sample", "24"});
  s.allowed = {flac};
  auto headers = s.call("main", "compression_source_headers", {{"path", flac}, {"manualToolPath", ""}});
  ASSERT_TRUE(headers) << headers.error();
  EXPECT_NE(headers->get<std::string>().find("Audio: flac, 44100 Hz, mono, s32 (24 bit)"), std::string::npos)
      << *headers;
  auto formats = s.call("main", "video_encoder_pixel_formats", {{"manualToolPath", ""}});
  ASSERT_TRUE(formats) << formats.error();
  EXPECT_EQ(formats->size(), 27u);
  // A name that is not in the answer yields null, which has no elements, so the search simply
  // answers false.
  auto has = [&](const char* encoder, const char* format) {
    const auto& list = (*formats)[encoder];
    return std::find(list.begin(), list.end(), Json(format)) != list.end();
  };
  EXPECT_TRUE(has("libx264", "yuv420p"));
  EXPECT_TRUE(has("libvpx-vp9", "yuva420p"));
}

}  // namespace
