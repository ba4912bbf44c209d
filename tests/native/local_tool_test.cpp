// call_local_tool through the bridge of a headless shell: stand-in tools, the real FFmpeg,
// log lines to the calling window before the answer, cancels and window closes.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "conversion_jobs/confinement.hpp"
#include "conversion_jobs/output_stream.hpp"
#include "conversion_jobs/processes.hpp"
#include "conversion_jobs/registry.hpp"
#include "conversion_jobs/tool_outputs.hpp"
#include "conversion_shell_fixture.hpp"
#include "tool_shell_fixture.hpp"
#include "shell/components/file_scope.hpp"
#include "shell/components/store.hpp"
#include "platform/process_tree.hpp"
#include "platform/resource_limits.hpp"
#include "platform/program_lookup.hpp"
#include "platform/spawner.hpp"
#include "platform/temp_dir.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

using namespace vxl::conversion_jobs;
using vxl::Json;
using vxl::testing::ConversionShell;
using vxl::testing::eventually;
using vxl::testing::fresh_id;
using vxl::testing::process_alive;
using vxl::testing::read_pids;
using vxl::testing::ScratchDir;
using vxl::testing::ToolShell;

namespace {

// Turns an answer into one comparable string. A call that unexpectedly succeeds becomes "<ok>",
// which equals none of the expected sentences, so the comparison fails with a readable message
// instead of reading an error that is not there.
std::string error_of(const vxl::Result<vxl::Json>& answer) { return answer ? std::string("<ok>") : answer.error(); }

// Builds the argument object of call_local_tool. The manual path is written even when it is empty,
// because the command requires that key, while conversionId is left out entirely unless an id is
// given. The case for a missing key therefore has to build its object by hand.
Json tool_args(const std::string& tool, std::vector<std::string> args, const std::string& manual = "",
               std::optional<std::string> id = std::nullopt) {
  Json out = {{"tool", tool}, {"args", args}, {"manualToolPath", manual}};
  if (id) out["conversionId"] = *id;
  return out;
}

// The tests that need the real FFmpeg ask this first and skip themselves where it is absent.
bool have_ffmpeg() { return std::filesystem::exists("/usr/bin/ffmpeg"); }

// The private folder under TMPDIR, holding what an older build left under the filter's fixed
// name: a damaged copy.
vxl::Result<std::string> private_folder_with_damaged_filter() {
  // A caller that wants the folder inside its scratch directory has to open its TempFolderScope
  // before this call, since the folder is found through TMPDIR.
  auto temp = vxl::platform::ensure_private_temp_dir();
  // The text is an unfinished Lua function, so a Pandoc run that loaded this file would stop at a
  // syntax error. The temporary stream closes at the end of the statement, so the content is on
  // disk before the function returns.
  if (temp) std::ofstream(*temp + "/vextrel-pandoc-own-pictures.lua") << "function Image(";
  return temp;
}

// A listening Unix socket at a path, for the time of a test.
class UnixSocket {
 public:
  // The constructor leaves a socket file at the path through bind. It reports a failure with
  // EXPECT, because the ASSERT macros return from the function and cannot be used in a
  // constructor.
  explicit UnixSocket(const std::string& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure is zeroed above and at most its size minus one byte is copied, so the path
    // stays terminated. A longer path would be cut, and the file would then appear under another
    // name.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }

 private:
  // Keeps the socket open until the object goes out of scope at the end of the test.
  vxl::platform::UniqueFd m_fd;
};

}  // namespace

// Follows one run from the script's two output streams to the page: standard error becomes log
// events for the caller, standard output becomes the answer, and the answer has to come last.
TEST(LocalTool, StreamsStderrLinesToTheCallingWindowBeforeTheAnswer) {
  // The second window takes no part in the call. It exists so that the test can show that it
  // receives nothing.
  ToolShell s({"main", "quick"});
  ScratchDir dir;
  s.hand_over(dir.path());
  // A character split across two writes, CR progress updates, blanks and an unended line.
  auto tool = s.stand_in("tool", R"SH(printf 'caf\303' >&2; sleep 0.2; printf '\251\n' >&2
printf 'frame=1\rframe=2\r' >&2
printf '  \n\n' >&2
printf 'result: %s\n' "$1"
printf 'last' >&2)SH");
  // The output is a bare relative name, so where it lands depends on the working folder set next.
  auto args = tool_args("ffmpeg", {"x.mp3"}, tool);
  args["workingDir"] = dir.path();  // where the output named by itself goes
  auto answer = s.call("main", "call_local_tool", args);
  ASSERT_TRUE(answer) << answer.error();
  // Standard output is returned as it was written, with its final newline, and does not show up
  // among the log lines.
  EXPECT_EQ(*answer, Json("result: x.mp3\n"));
  // The two halves of the split character arrive as one é, a carriage return ends a line just as a
  // newline does, the blank lines are dropped, and "last" is delivered although no newline follows
  // it.
  EXPECT_EQ(s.lines("main", "ffmpeg-log"), (std::vector<std::string>{"caf\xC3\xA9", "frame=1", "frame=2", "last"}));
  EXPECT_TRUE(s.lines("quick", "ffmpeg-log").empty());  // only the calling window
  ASSERT_EQ(s.page_order.size(), 1u);
  // The page noted how many events it had seen when the answer came. Comparing that with the total
  // delivered by now shows that no log event arrived after the answer.
  EXPECT_EQ(s.page_order[0], fmt::format("{} events, then answer main", s.backend->delivered().size()));
}

// Runs a table of failing calls and compares whole sentences. Some scripts imitate a tool's
// failure by printing its known words and exiting with a chosen code, while records_start leaves a
// file behind if it is ever run, which the refused calls must not cause.
TEST(LocalTool, AnswersItsFailureSentences) {
  ToolShell s;
  ScratchDir dir;
  s.hand_over(dir.path());
  // The second line is indented and ends in a space without a newline, so the expected "bad
  // input\ndetail" shows that each line is trimmed.
  auto failing = s.stand_in("failing", "printf 'bad input\\n  detail ' >&2\nexit 3");
  auto print_path = s.stand_in("path", "echo \"$PATH\"");
  // The 3000 bytes without a newline stand in front of the telling message. It must still be
  // recognised behind them and replace the usual exit-code sentence.
  auto full = s.stand_in(
      "full", "head -c 3000 /dev/zero | tr '\\0' b >&2\necho '/out/x.mp4: No space left on device' >&2\nexit 1");
  auto starved = s.stand_in("starved", "echo 'Error while filtering: Cannot allocate memory' >&2\nexit 1");
  // Pandoc's runtime at its heap cap.
  auto heap = s.stand_in(
      "heap", "echo 'pandoc: Heap exhausted;' >&2\necho 'pandoc: Current maximum heap size is 1 bytes' >&2\nexit 251");
  // The shell sends itself SIGXCPU, the signal the kernel uses for a spent processor-time limit,
  // so the case takes no processor time. On Linux that is signal 24, hence the reported code 128 +
  // 24 = 152.
  auto spinning = s.stand_in("spinning", "echo working >&2\nkill -XCPU $$");
  // FFmpeg on a source it decoded nothing of: exit 0, and its closing words.
  auto nothing = s.stand_in("nothing",
                            "echo 'video:0kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing "
                            "overhead: unknown' >&2\necho 'Output file is empty, nothing was encoded (check -ss / -t / "
                            "-frames parameters if used)' >&2");
  // One marker serves all the cases that must be refused beforehand, and it is checked once after
  // the loop.
  auto marker = dir / "started";
  auto records_start = s.stand_in("records", "touch " + marker);
  // Nobody opens this FIFO for writing, so a program that opened it for reading would block.
  ASSERT_EQ(::mkfifo((dir / "in.wav").c_str(), 0600), 0);
  UnixSocket socket(dir / "sock");
  // Files that declare far more than they hold, and documents past what their tool reads.
  auto sparse = [&](const std::string& name, std::uintmax_t size) {
    // Growing an empty file with resize_file sets its size without writing data. On a file system
    // with sparse files it takes almost no space, which makes multi-gigabyte inputs cheap to
    // create.
    dir.write(name, "");
    std::filesystem::resize_file(dir / name, size);
    return dir / name;
  };
  // The shift is done in uintmax_t because 8 << 30 does not fit in a 32-bit int. The result is 8
  // GiB, well past the 512 MiB named in the expected sentence.
  auto sparse_md = sparse("sparse.md", std::uintmax_t{8} << 30);
  // This one is judged by its data rather than by its size: 100 MiB declared, with none of it
  // stored, gives "100 MiB but holds only 0 MiB".
  auto sparse_wav = sparse("sparse.wav", std::uintmax_t{100} << 20);
  auto big_docx = sparse("big.docx", std::uintmax_t{3} << 30);
  // The source is the bare name "sock", so the check has to resolve it against the working folder.
  // The expected sentence names the full path.
  auto in_folder = tool_args("ffmpeg", {"-i", "sock"}, records_start);
  in_folder["workingDir"] = dir.path();
  // The limit is in bytes and zero means none. The two out-of-memory cases choose their sentence
  // by it: with a limit they expect it in GiB, so 4294967296 would read as "4.0 GiB", and without
  // one they expect the tool's own words.
  auto limit = vxl::platform::tool_memory_limit();
  auto starved_error = limit > 0
                           ? fmt::format(
                                 "ffmpeg exited with code 1: ffmpeg ran out of memory: one conversion "
                                 "tool may use at most {:.1f} GiB on this computer",
                                 static_cast<double>(limit) / (1 << 30))
                           // A sanitizer build runs its children without a memory limit.
                           : std::string("ffmpeg exited with code 1: Error while filtering: Cannot allocate memory");
  // The size in the message is 16000 x 16000 = 256,000,000 pixels, which the sentence gives as 256
  // megapixels against the limit of 100. The later decoding error must not be added to it.
  auto refused =
      s.stand_in("refused",
                 "echo '[png @ 0x1] [IMGUTILS @ 0x2] Picture size 16000x16000 exceeds specified max pixel "
                 "count 100000000, see the documentation' >&2\necho 'Error while decoding stream' >&2\nexit 1");
  // The name appears in the failure message. The args are the whole call, so a case can also leave
  // out a required key.
  struct Case {
    const char* name;
    Json args;
    std::string error;
  } cases[] = {
      {"exit code, the tool's last lines trimmed", tool_args("pandoc", {}, failing),
       "pandoc exited with code 3: bad input\ndetail"},
      {"out of memory under the tool's limit", tool_args("ffmpeg", {}, starved), starved_error},
      {"an FFmpeg run that encoded nothing, though it ended well", tool_args("ffmpeg", {}, nothing),
       "Output file is empty, nothing was encoded"},
      {"Pandoc at its heap cap", tool_args("pandoc", {}, heap),
       limit > 0 ? fmt::format("pandoc exited with code 251: pandoc ran out of memory: one conversion tool may use at "
                               "most {:.1f} GiB on this computer",
                               static_cast<double>(limit) / (1 << 30))
                 : std::string("pandoc exited with code 251: pandoc: Heap exhausted;\npandoc: Current maximum heap "
                               "size is 1 bytes")},
      {"ended at its processor-time limit", tool_args("magick", {}, spinning),
       "magick exited with code 152: magick was stopped after 60 minutes of processor time, the most one conversion "
       "tool may take"},
      {"a FIFO source, nothing started", tool_args("ffmpeg", {"-i", dir / "in.wav", dir / "out.mp3"}, records_start),
       dir / "in.wav" + " is not a regular file"},
      {"a device in an option", tool_args("pandoc", {"--reference-doc=/dev/zero"}, records_start),
       "/dev/zero is not a regular file"},
      {"a socket in the working folder", in_folder, dir / "sock" + " is not a regular file"},
      {"a document past Pandoc's input limit",
       tool_args("pandoc", {sparse_md, "-f", "markdown", "-o", dir / "out.html"}, records_start),
       sparse_md + " is 8 GiB, more than the 512 MiB that Pandoc reads"},
      {"a document past LibreOffice's input limit",
       tool_args("libreoffice", {"--headless", "--convert-to", "pdf", "--outdir", dir.path(), big_docx}, records_start),
       big_docx + " is 3 GiB, more than the 2 GiB that LibreOffice reads"},
      {"media that holds almost none of what it declares",
       tool_args("ffmpeg", {"-i", sparse_wav, dir / "out.mp3"}, records_start),
       sparse_wav + " declares 100 MiB but holds only 0 MiB of data: it is not a whole file"},
      {"missing manual program", tool_args("ffmpeg", {}, dir / "nowhere"),
       "Error calling ffmpeg: No such file or directory (os error 2)"},
      {"an unknown tool", tool_args("vxl-no-such-tool", {}), "vxl-no-such-tool is not one of the tools Vextrel runs"},
      {"full disk, one sentence", tool_args("ffmpeg", {"-i", "/in/a.wav", dir / "out/x.mp4"}, full),
       "ffmpeg failed: not enough space in " + dir / "out"},
      {"a frame past the pixel budget, one sentence",
       tool_args("ffmpeg", {"-i", "/in/clip.mkv", dir / "x.gif"}, refused),
       "clip.mkv is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels."},
      {"sips", tool_args("sips", {}, failing), "sips is only available on macOS"},
      {"iconutil", tool_args("iconutil", {}), "iconutil is only available on macOS"},
      {"unknown conversion", tool_args("ffmpeg", {}, failing, fresh_id()), "Conversion cancelled"},
      {"missing argument", Json{{"tool", "ffmpeg"}, {"args", Json::array()}},
       "invalid args `manualToolPath` for command `call_local_tool`: command call_local_tool missing required key "
       "manualToolPath"},
  };
  // The cases share one shell and run in the order of the table, so their log lines add up in the
  // same list. The check of the first log lines below depends on the exit-code case being the
  // first row.
  for (const auto& c : cases) EXPECT_EQ(error_of(s.call("main", "call_local_tool", c.args)), c.error) << c.name;
  EXPECT_FALSE(std::filesystem::exists(marker));  // refused before anything started
  auto logged = s.lines("main", "ffmpeg-log");
  // Taking at most the lines that exist keeps the range valid if fewer than two were logged. The
  // comparison then fails instead of reading past the end.
  EXPECT_EQ(std::vector<std::string>(logged.begin(), logged.begin() + std::min<std::size_t>(2, logged.size())),
            (std::vector<std::string>{"bad input", "detail"}));

  // Pandoc runs see the TeX folders in front of PATH.
  auto path = s.call("main", "call_local_tool", tool_args("pandoc", {}, print_path));
  ASSERT_TRUE(path);
  // The colon after the folder shows that another entry follows it, so it was put in front of the
  // existing PATH and did not replace it.
  EXPECT_NE(path->get<std::string>().find("/usr/local/texlive/2023/bin/x86_64-linux:"), std::string::npos);
}

// What a script in the page could send: other programs, programs under a tool's name, and
// outputs outside the temporary folder and the folders handed over. Nothing starts.
TEST(LocalTool, HostileCallsAreRefusedBeforeAnythingStarts) {
  // Each row is one call that has to be answered with an exact refusal. The script behind the
  // chosen path creates a marker when it runs, so a single check at the end shows whether any of
  // the refusals came too late.
  ToolShell s;
  ScratchDir dir;
  auto marker = dir / "started";
  auto tool = s.stand_in("tool", "touch " + marker);
  // Unlike the other script, this one is written straight into the scratch folder. It is refused
  // for where it lies, even once it is the recorded choice.
  auto no_banner = dir.script("sh-like", "touch " + marker);  // in a folder a window may write
  // The folder is named but not created, so that its absence after the loop proves that no call
  // wrote there. This relies on the tests running from a directory in which conversions may not
  // write.
  const std::string outside = std::filesystem::current_path() / "outside";
  const std::string sentence_end =
      " runs only from where Vextrel found it or from the program chosen for it in the settings";
  // The path in the sentence is the one the check arrived at and not the argument as it was typed:
  // "file:" and "png:" prefixes are gone, and "-so/x.html" is read as the flag s followed by the
  // option o with its value attached.
  auto out_of_scope = [&](const std::string& tool_id, const std::string& path) {
    return tool_id + " may write only into the temporary folder or a folder you chose, not " + path;
  };
  // The rows are grouped by tool. The first ones deal with which program may run, the later ones
  // with where a known program may write and which of its options are refused altogether.
  struct Case {
    const char* name;
    Json args;
    // With true, the path is first stored as the chosen program, so the program check does not
    // hide the refusal that the row is about. With false, the call has to stand on its own.
    bool record;  // the manual path is also the one in the settings
    std::string error;
  } cases[] = {
      {"a program by path as the tool", tool_args("/bin/sh", {"-c", "touch " + marker}), false,
       "/bin/sh is not one of the tools Vextrel runs"},
      {"a relative path as the tool", tool_args("../../../../bin/sh", {}), false,
       "../../../../bin/sh is not one of the tools Vextrel runs"},
      {"another spelling of a tool", tool_args("FFmpeg", {}), false, "FFmpeg is not one of the tools Vextrel runs"},
      {"a manual path the settings do not hold", tool_args("ffmpeg", {"-version"}, "/bin/sh"), false,
       "ffmpeg" + sentence_end},
      {"a manual path for the raw decoder", tool_args("dcraw_emu", {"-Z", "-", "x"}, "/bin/sh"), false,
       "dcraw_emu" + sentence_end},
      {"a chosen program that is not the tool", tool_args("ffmpeg", {"-version"}, "/bin/true"), true,
       "/bin/true does not say it is FFmpeg, so Vextrel does not run it"},
      {"a chosen program where pages write", tool_args("ffmpeg", {"-version"}, no_banner), true,
       no_banner + " lies in a folder conversions write into, so Vextrel does not run it as FFmpeg"},
      {"ffmpeg output", tool_args("ffmpeg", {"-y", "-i", dir / "in.wav", outside + "/x.mp3"}, tool), true,
       out_of_scope("ffmpeg", outside + "/x.mp3")},
      {"ffmpeg output not last",
       tool_args("ffmpeg", {"-i", "in.wav", "-c", "copy", outside + "/a.wav", dir / "b.wav"}, tool), true,
       out_of_scope("ffmpeg", outside + "/a.wav")},
      {"ffmpeg output after an unknown flag",
       tool_args("ffmpeg", {"-i", "in.wav", "-newflag", outside + "/a.wav", dir / "b.wav"}, tool), true,
       out_of_scope("ffmpeg", outside + "/a.wav")},
      {"ffmpeg file: output", tool_args("ffmpeg", {"-i", "in.wav", "file:" + outside + "/x.wav"}, tool), true,
       out_of_scope("ffmpeg", outside + "/x.wav")},
      {"ffmpeg pass log",
       tool_args("ffmpeg", {"-i", "in.wav", "-pass", "1", "-passlogfile", outside + "/log", "-f", "null", "-"}, tool),
       true, out_of_scope("ffmpeg", outside + "/log")},
      {"ffmpeg x265 statistics",
       tool_args("ffmpeg", {"-i", "in.y4m", "-x265-params", "pass=1:stats=" + outside + "/s", "-f", "null", "-"}, tool),
       true, out_of_scope("ffmpeg", outside + "/s")},
      {"ffmpeg two passes writing into the program's folder",
       tool_args("ffmpeg", {"-i", "in.wav", "-pass", "1", "-f", "null", "/dev/null"}, tool), true,
       out_of_scope("ffmpeg", "ffmpeg2pass")},
      {"ffmpeg tee", tool_args("ffmpeg", {"-i", "in.wav", "-f", "tee", dir / "a.wav"}, tool), true,
       "ffmpeg is not run with the option -f tee"},
      {"ffmpeg loading a library in a filter",
       tool_args("ffmpeg", {"-i", "in.wav", "-af", "ladspa=file=" + dir / "x.so", dir / "o.wav"}, tool), true,
       "ffmpeg is not run with the option -af ladspa"},
      {"ffmpeg filter writing a file",
       tool_args("ffmpeg", {"-i", "in.mp4", "-filter:v", "metadata=mode=print:file=" + outside + "/m", dir / "o.mp4"},
                 tool),
       true, "ffmpeg is not run with the option -filter:v metadata"},
      {"ffmpeg filtergraph from a file",
       tool_args("ffmpeg", {"-i", "in.mp4", "-filter_complex_script", dir / "g.txt", dir / "o.mp4"}, tool), true,
       "ffmpeg is not run with the option -filter_complex_script"},
      {"ffmpeg to an address", tool_args("ffmpeg", {"-i", "in.wav", "-f", "wav", "tcp://127.0.0.1:9"}, tool), true,
       out_of_scope("ffmpeg", "tcp://127.0.0.1:9")},
      {"magick output", tool_args("magick", {dir / "in.png", "png:" + outside + "/x.png"}, tool), true,
       out_of_scope("magick", outside + "/x.png")},
      {"magick -write", tool_args("magick", {dir / "in.png", "-write", outside + "/y.png", dir / "x.png"}, tool), true,
       out_of_scope("magick", outside + "/y.png")},
      {"magick property in the name", tool_args("magick", {dir / "in.png", dir / "%[filename:x].png"}, tool), true,
       out_of_scope("magick", dir / "%[filename:x].png")},
      {"magick script", tool_args("magick", {"msl:" + dir / "s.msl", dir / "x.png"}, tool), true,
       "magick is not run with the option msl:"},
      {"magick deleting its input", tool_args("magick", {"ephemeral:" + dir / "in.png", dir / "x.png"}, tool), true,
       "magick is not run with the option ephemeral:"},
      {"pandoc -o", tool_args("pandoc", {dir / "in.md", "-o", outside + "/x.html"}, tool), true,
       out_of_scope("pandoc", outside + "/x.html")},
      {"pandoc --output= abbreviated", tool_args("pandoc", {dir / "in.md", "--outp=" + outside + "/x.html"}, tool),
       true, out_of_scope("pandoc", outside + "/x.html")},
      {"pandoc --o= abbreviated to one letter",
       tool_args("pandoc", {dir / "in.md", "--o=" + outside + "/x.html"}, tool), true,
       out_of_scope("pandoc", outside + "/x.html")},
      {"pandoc -o attached", tool_args("pandoc", {dir / "in.md", "-so" + outside + "/x.html"}, tool), true,
       out_of_scope("pandoc", outside + "/x.html")},
      {"pandoc media", tool_args("pandoc", {dir / "in.docx", "--extract-media", outside}, tool), true,
       out_of_scope("pandoc", outside)},
      {"pandoc log", tool_args("pandoc", {dir / "in.md", "--log=" + outside + "/log.json"}, tool), true,
       out_of_scope("pandoc", outside + "/log.json")},
      {"pandoc defaults", tool_args("pandoc", {dir / "in.md", "-d", dir / "d.yaml"}, tool), true,
       "pandoc is not run with the option -d"},
      {"pandoc filter by path", tool_args("pandoc", {dir / "in.md", "--filter=" + dir / "f"}, tool), true,
       "pandoc is not run with the option --filter " + dir / "f"},
      {"pandoc engine by path", tool_args("pandoc", {dir / "in.md", "--pdf-engine", "/bin/sh"}, tool), true,
       "pandoc is not run with the option --pdf-engine /bin/sh"},
      {"pandoc engine shell escape", tool_args("pandoc", {dir / "in.md", "--pdf-engine-opt=-shell-escape"}, tool), true,
       "pandoc is not run with the option --pdf-engine-opt -shell-escape"},
      {"soffice outdir",
       tool_args("libreoffice", {"--headless", "--convert-to", "pdf", dir / "a.odt", "--outdir", outside}, tool), true,
       out_of_scope("libreoffice", outside)},
      {"soffice without outdir", tool_args("libreoffice", {"--headless", "--convert-to", "pdf", dir / "a.odt"}, tool),
       true, out_of_scope("libreoffice", ".")},
      {"soffice profile", tool_args("libreoffice", {"-env:UserInstallation=file://" + outside, "--version"}, tool),
       true, out_of_scope("libreoffice", outside)},
      {"soffice macro", tool_args("libreoffice", {"--headless", "macro:///Standard.Module1.Run"}, tool), true,
       "libreoffice is not run with the option macro:///Standard.Module1.Run"},
      {"soffice listener", tool_args("libreoffice", {"--headless", "--accept=pipe,name=x;urp;"}, tool), true,
       "libreoffice is not run with the option --accept"},
      {"raw decoder beside its source", tool_args("dcraw_emu", {"-T", outside + "/x.nef"}), false,
       out_of_scope("dcraw_emu", outside + "/x.nef.tiff")},
  };
  for (auto& c : cases) {
    // A recorded choice stays in the settings for the rows after it. The row with an ffmpeg path
    // that the settings do not hold therefore has to come before the first recorded ffmpeg
    // program.
    if (c.record) s.choose(c.args["tool"].get<std::string>(), c.args["manualToolPath"].get<std::string>());
    // The qualified name goes straight to the base fixture's call and past anything that ToolShell
    // puts in front of it.
    EXPECT_EQ(error_of(s.ConversionShell::call("main", "call_local_tool", c.args)), c.error) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(outside));

  // The known tools still run from the chosen program and write where they may.
  auto args =
      tool_args("ffmpeg", {"-y", "-i", dir / "in.wav", "-pass", "1", "-passlogfile", dir / "log", dir / "x.wav"}, tool);
  // This is the counterpart to the refusals: the same script and the same marker, with both
  // outputs inside the scratch folder. It shows that the marker does appear when the tool runs, so
  // its absence above means something. The explicit pass log matters as well, because without one
  // the two-pass row above was refused for "ffmpeg2pass".
  EXPECT_TRUE(s.call("main", "call_local_tool", args));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

// The outputs the routes' own argument lists name, as the runner checks them.
TEST(LocalTool, TheOutputsOfTheRoutesArgumentLists) {
  // Calls tool_output_paths directly, so no tool is started and the files named in the lists need
  // not exist. The shared prefix makes it easy to tell outputs from the sources under the home
  // folder.
  const std::string t = "/tmp/vextrel-0/";
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    // The expected paths are in the order in which the arguments name them. Null outputs do not
    // count: "-f null /dev/null" leaves just the pass log. Prefixes such as "PNG24:" are removed,
    // "stats=" is taken out of the x265 parameters, and the profile address is decoded, so
    // "profile%201" becomes "profile 1". A value such as the -1 after -map_metadata must not be
    // taken for a file.
    std::vector<std::string> outputs;
  } cases[] = {
      {"ffmpeg",
       {"-y", "-i", "/home/u/in.mov", "-c:v", "libx264", "-crf", "23", "-an", "-map_metadata", "-1", t + "o.mp4"},
       {t + "o.mp4"}},
      {"ffmpeg",
       {"-y", "-i", "/home/u/in.mov", "-c:v", "libvpx-vp9", "-b:v", "2M", "-pass", "1", "-passlogfile", t + "p", "-f",
        "null", "/dev/null"},
       {t + "p"}},
      {"ffmpeg",
       {"-i", "/home/u/in.mkv", "-x265-params", "crf=20:pass=2:stats=" + t + "s", t + "o.mkv"},
       {t + "s", t + "o.mkv"}},
      {"ffmpeg", {"-hide_banner", "-i", "/home/u/in.wav"}, {}},
      {"ffmpeg", {"-re", "-f", "lavfi", "-i", "sine", "-f", "null", "-"}, {}},
      {"ffmpeg",
       {"-i", "/home/u/in.mov", "-vf", "scale=iw/2:-2", "-itsoffset", "-1.5", "file:" + t + "o.gif"},
       {t + "o.gif"}},
      {"magick",
       {"/home/u/in.pdf[0]", "-density", "300", "-background", "white", "-flatten", "PNG24:" + t + "o.png"},
       {t + "o.png"}},
      {"magick", {"/home/u/100%%.png[1-2]", "-coalesce", t + "o.gif"}, {t + "o.gif"}},
      {"pandoc",
       {"--lua-filter=" + t + "f.lua", "/home/u/in.docx", "-f", "docx", "-t", "html", "--extract-media=" + t + "m.d",
        "--standalone", "--pdf-engine=pdflatex", "-o", t + "o.html"},
       {t + "m.d", t + "o.html"}},
      {"pandoc", {"--version"}, {}},
      {"libreoffice",
       {"-env:UserInstallation=file://" + t + "profile%201", "--headless", "--norestore", "--nolockcheck",
        "--convert-to", "pdf", "/home/u/in.odt", "--outdir", t + "out"},
       {t + "profile 1", t + "out"}},
      {"dcraw_emu", {"-w", "-6", "-T", "-Z", t + "o.tiff", "/home/u/in.nef"}, {t + "o.tiff"}},
  };
  for (const auto& c : cases) {
    auto outputs = tool_output_paths(c.tool, c.args);
    // A refusal ends the test here, before the missing list is read.
    ASSERT_TRUE(outputs) << c.tool << ": " << outputs.error();
    EXPECT_EQ(*outputs, c.outputs) << c.tool << " " << c.args.back();
  }
}

// Magick and LibreOffice have events of their own, while Pandoc's lines travel under FFmpeg's
// event name. A page that waited for a Pandoc event would see nothing.
TEST(LocalTool, LogEventFollowsTheToolName) {
  ToolShell s;
  ScratchDir dir;
  s.hand_over(dir.path());
  auto tool = s.stand_in("tool", "echo line >&2");
  // Spelling out std::pair for the first element is enough to fix the element type. The braces of
  // the others are then converted to it.
  for (auto [name, event] :
       {std::pair{"magick", "magick-log"}, {"libreoffice", "libreoffice-log"}, {"pandoc", "ffmpeg-log"}}) {
    // Clearing between the runs makes the exact one-line comparison valid for each tool.
    s.backend->clear_delivered();
    ASSERT_TRUE(s.call("main", "call_local_tool", tool_args(name, {}, tool)));
    EXPECT_EQ(s.lines("main", event), std::vector<std::string>{"line"}) << name;
  }
}

// Two floods at once test that neither stream blocks the other: 200,000 numbered lines on standard
// error and 2,000,000 bytes on standard output, which stay below the 4 MiB limit. The answer must
// be complete while the log is shortened.
TEST(LocalTool, AFloodOfOutputArrivesWholeAndItsLogInBoundedBatches) {
  ToolShell s;
  ScratchDir dir;
  s.hand_over(dir.path());
  auto tool = s.stand_in("flood", "seq 1 200000 >&2\nhead -c 2000000 /dev/zero | tr '\\0' y");
  auto answer = s.call("main", "call_local_tool", tool_args("ffmpeg", {}, tool));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get<std::string>().size(), 2000000u);
  // The first lines in order, then a notice, a few of the newest, and the tool's last line
  // with the count left out.
  auto lines = s.lines("main", "ffmpeg-log");
  // The count must exceed the first kLines by at least three: the notice, one of the newest lines
  // and the closing count. This also keeps the indexing below within the list.
  ASSERT_GT(lines.size(), ToolLog::kLines + 2);
  EXPECT_LT(lines.size(), ToolLog::kLines + 100);
  EXPECT_EQ(lines[0], "1");
  // The numbers start at 1, so the line at index kLines - 1 carries the number kLines. Together
  // with the first line this shows that the head of the log was not thinned out.
  EXPECT_EQ(lines[ToolLog::kLines - 1], std::to_string(ToolLog::kLines));
  EXPECT_TRUE(lines[ToolLog::kLines].starts_with("(The log shows the first 1000 lines")) << lines[ToolLog::kLines];
  // The number just before the closing notice is the last one the script wrote, so the end of a
  // flood still reaches the page.
  EXPECT_EQ(lines[lines.size() - 2], "200000");
  EXPECT_TRUE(lines.back().ends_with(" lines of this run were left out of the log.)")) << lines.back();
  // Lines travel in batches: far fewer events than lines.
  EXPECT_LT(s.payloads("main", "ffmpeg-log").size(), ToolLog::kLines / 10);

  // The failure sentence of a flood is its last different lines, a few KB at most.
  auto failing = s.stand_in("failing-flood", R"SH(i=0
while [ $i -lt 50000 ]; do
  echo "[mpegts @ 0x55d0c1a2b3c0] Continuity check failed for pid $i expected 5 got 7" >&2
  i=$((i+1))
done
echo 'frame=   10 fps=0.0 q=-0.0 size=       0kB time=00:00:01.00 bitrate=   0.0kbits/s' >&2
echo '[mp3 @ 0x55d0c1a2b3c0] Invalid audio stream. Exactly one MP3 audio stream is required.' >&2
echo 'Conversion failed!' >&2
exit 1)SH");
  // The script prints 50,000 messages that differ just in the pid number, then a progress line and
  // the real cause.
  auto failed = s.call("main", "call_local_tool", tool_args("ffmpeg", {}, failing));
  ASSERT_FALSE(failed);
  // Lines that differ in their numbers alone count as repeats, and the newest stays, hence 49999.
  // The progress line is left out, and "[mpegts @ 0x55d0c1a2b3c0]" is reduced to "[mpegts]",
  // because the address tells a reader nothing.
  EXPECT_EQ(failed.error(),
            "ffmpeg exited with code 1: [mpegts] Continuity check failed for pid 49999 expected 5 got 7\n"
            "[mp3] Invalid audio stream. Exactly one MP3 audio stream is required.\nConversion failed!");
}

// Standard output up to the limit arrives whole; a tool that writes more answers one sentence,
// not the start of its output, and a flood is ended at once: the line after it never runs.
TEST(LocalTool, StandardOutputPastItsLimitEndsTheToolWithASentence) {
  ToolShell s;
  ScratchDir dir;
  s.hand_over(dir.path());
  const std::string sentence = "ffmpeg wrote more than 4 MiB to its standard output and was stopped";
  struct Case {
    std::size_t bytes;
    bool answered;
  };
  // The three sizes are the limit itself, one byte more, and 64 MiB, sixteen times the limit. The
  // first two fix the exact boundary, and the last is large enough for the writer to be still busy
  // when it is stopped.
  for (auto [bytes, answered] : {Case{kStdoutLimit, true}, Case{kStdoutLimit + 1, false}, Case{64 << 20, false}}) {
    // The size is part of the name, so a marker left by one round cannot be mistaken for that of
    // another.
    auto marker = dir / ("after-" + std::to_string(bytes));
    auto tool = s.stand_in("flood-" + std::to_string(bytes),
                           fmt::format("head -c {} /dev/zero | tr '\\0' y\ntouch {}", bytes, marker));
    auto answer = s.call("main", "call_local_tool", tool_args("ffmpeg", {}, tool));
    if (answered) {
      ASSERT_TRUE(answer) << answer.error();
      // At exactly the limit nothing may be cut off, so the full length is compared.
      EXPECT_EQ(answer->get<std::string>().size(), bytes);
    } else {
      EXPECT_EQ(error_of(answer), sentence) << bytes;
    }
    // Only a flood far past the limit cannot end before the reader has seen the limit pass.
    if (bytes > 2 * kStdoutLimit) {
      EXPECT_FALSE(std::filesystem::exists(marker));
    }
  }
}

TEST(LocalTool, CancelEndsTheRunAndFinishSucceedsAfter) {
  ToolShell s;
  ScratchDir dir;
  s.hand_over(dir.path());
  auto id = fresh_id();
  // The script puts a long sleep in the background, writes down its process id and waits. The
  // sleep is thus a grandchild of the program, which a cancel aimed at the shell alone would leave
  // running.
  auto tool = s.stand_in("slow", "sleep 1000 & echo $! > " + dir / "pid" + "\necho working >&2\nwait");
  ASSERT_TRUE(s.call("main", "begin_conversion", {{"conversionId", id}}));
  // Here invoke is used because call would wait for the answer, and the cancel has to be sent
  // while the tool is running.
  auto running = s.invoke("main", "call_local_tool", tool_args("ffmpeg", {}, tool, id));
  // Reading the id from the file also makes sure that the script got as far as starting the sleep,
  // so the cancel cannot come before the tool.
  auto grandchild = read_pids(dir / "pid", 1);
  ASSERT_EQ(grandchild.size(), 1u);
  EXPECT_TRUE(s.call("main", "cancel_conversion", {{"conversionId", id}}));
  EXPECT_EQ(error_of(s.wait(running)), "Conversion cancelled");
  // The answer may arrive slightly before the last process is gone, so its end is polled for.
  EXPECT_TRUE(eventually([&] { return !process_alive(grandchild[0]); }));
  // A cancelled conversion is still closed by its page in the usual way, and that closing call
  // must not fail.
  EXPECT_TRUE(s.call("main", "finish_conversion", {{"conversionId", id}}));
}

// Two real runs share one conversion id: the first generates a tone, the second encodes it. A
// finished run must therefore leave the conversion open for the next.
TEST(LocalTool, RealFfmpegConvertsAWavToMp3) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ToolShell s;
  ScratchDir dir;
  s.hand_over(dir.path());
  auto id = fresh_id();
  ASSERT_TRUE(s.call("main", "begin_conversion", {{"conversionId", id}}));
  auto wav = dir / "tone.wav";
  ASSERT_TRUE(s.call("main", "call_local_tool",
                     tool_args("ffmpeg", {"-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", wav}, "", id)));
  // Both records are emptied together. The comparison of events before the answer would be wrong
  // if one still contained the first run.
  s.backend->clear_delivered();
  s.page_order.clear();
  auto mp3 = dir / "tone.mp3";
  auto answer = s.call("main", "call_local_tool", tool_args("ffmpeg", {"-y", "-i", wav, "-b:a", "128k", mp3}, "", id));
  ASSERT_TRUE(answer) << answer.error();
  // Two seconds at 128 kbit/s come to about 32,000 bytes. The lower bound leaves room for encoder
  // differences and still rules out a file that holds little more than a header.
  EXPECT_GT(std::filesystem::file_size(mp3), 10000u);
  auto lines = s.lines("main", "ffmpeg-log");
  ASSERT_FALSE(lines.empty());
  // FFmpeg indents this line in its output, so finding it at the very start of a log line also
  // shows that the lines are trimmed.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Duration:"); }));
  ASSERT_EQ(s.page_order.size(), 1u);
  EXPECT_EQ(s.page_order[0], fmt::format("{} events, then answer main", s.backend->delivered().size()));
  EXPECT_TRUE(s.call("main", "finish_conversion", {{"conversionId", id}}));
}

TEST(LocalTool, AFifoSourceIsRefusedAtOnceAndTheConversionGoesOn) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ToolShell s;
  ScratchDir dir;
  s.hand_over(dir.path());
  auto id = fresh_id();
  ASSERT_TRUE(s.call("main", "begin_conversion", {{"conversionId", id}}));
  // The FIFO has the name of an ordinary sound file, so the refusal has to come from the kind of
  // file and not from its extension.
  auto fifo = dir / "tone.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // FFmpeg itself would wait in open() for a writer until the conversion is cancelled.
  auto started = std::chrono::steady_clock::now();
  // The wait is limited to 20 seconds, so a call that did block would fail the test instead of
  // hanging the whole suite.
  auto refused =
      s.wait(s.invoke("main", "call_local_tool", tool_args("ffmpeg", {"-y", "-i", fifo, dir / "x.mp3"}, "", id)),
             std::chrono::seconds(20));
  EXPECT_EQ(error_of(refused), fifo + " is not a regular file");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  auto wav = dir / "real.wav";
  // The second call uses the same id and produces a real file. A refused source ends that one call
  // and leaves the conversion usable.
  EXPECT_TRUE(s.call("main", "call_local_tool",
                     tool_args("ffmpeg", {"-y", "-f", "lavfi", "-i", "sine=duration=1", wav}, "", id)));
  EXPECT_TRUE(s.call("main", "finish_conversion", {{"conversionId", id}}));
}

// Makes a valid stream with the real FFmpeg, damages it in a repeatable way and converts it again.
// The many decoder complaints have to shrink to a short sentence, with the log held to its limit.
TEST(LocalTool, ADamagedTransportStreamFailsWithAShortSentenceAndABoundedLog) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ToolShell s;
  ScratchDir dir;
  s.hand_over(dir.path());
  auto ts = dir / "broadcast.ts";
  ASSERT_TRUE(s.call("main", "call_local_tool",
                     tool_args("ffmpeg", {"-y", "-f", "lavfi", "-i", "sine=duration=20", "-f", "lavfi", "-i",
                                          "testsrc=duration=20:size=320x240", "-c:a", "mp2", "-c:v", "mpeg2video", "-f",
                                          "mpegts", ts})));
  // Three bytes of every seventh packet header overwritten: continuity and sync errors all along.
  auto bytes = dir.read("broadcast.ts");
  // A fixed seed gives the same damage in every run, so a failure can be reproduced. The unsigned
  // type makes the multiplication wrap in a defined way.
  std::uint32_t noise = 1;
  // Transport packets are 188 bytes long, so the step is 188 x 7 = 1316 bytes. The inner loop
  // starts at 1 and leaves the sync byte at the front of the packet alone. The bound keeps the
  // last index, at + 3, inside the data. The noise is shifted right by 16 because the low bits of
  // such a generator repeat quickly.
  for (std::size_t at = 0; at + 4 < bytes.size(); at += 188 * 7)
    for (std::size_t k = 1; k < 4; ++k) bytes[at + k] = static_cast<char>((noise = noise * 1103515245 + 12345) >> 16);
  dir.write("broadcast.ts", bytes);
  // Without this the log lines of the generating run would count towards the bound checked at the
  // end.
  s.backend->clear_delivered();
  auto failed = s.call("main", "call_local_tool", tool_args("ffmpeg", {"-y", "-i", ts, "-vn", dir / "sound.mp3"}));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("ffmpeg exited with code ")) << failed.error();
  // The sentence is shown to a user, so its size is bounded however much the tool complained. The
  // checks around it make sure that the closing line survives and that no memory addresses remain.
  EXPECT_LE(failed.error().size(), 8192u);
  EXPECT_TRUE(failed.error().ends_with("Conversion failed!")) << failed.error();
  EXPECT_EQ(failed.error().find(" @ 0x"), std::string::npos) << failed.error();
  EXPECT_LE(s.lines("main", "ffmpeg-log").size(), ToolLog::kLines + 100);
}

// A run ends with its window, and with its page: a page loaded again after its web process
// ended waits for no answer, and a run of the ended page must not hold the next one back.
TEST(LocalTool, ALongFfmpegRunEndsWithItsWindowOrItsPage) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // The label has the form of a worker window, "quick-job-" followed by an id.
  const std::string worker = "quick-job-0b7e2c51-3f6a-4d8e-a1c9-5e4f3a2b1c0d";
  struct Case {
    const char* name;
    std::string label;
    // True destroys the window itself. False ends just its page and leaves the window in place.
    bool close;
  } cases[] = {{"its window closed", worker, true}, {"its page ended", "main", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own shell, since the first one destroys a window and no state may carry
    // over.
    ToolShell s({"main", worker});
    auto id = fresh_id();
    ASSERT_TRUE(s.call(c.label, "begin_conversion", {{"conversionId", id}}));
    // With -re FFmpeg reads the ten-minute tone at its natural speed, so the run cannot finish by
    // itself during the test. The null output means that no file has to be allowed or removed.
    auto running =
        s.invoke(c.label, "call_local_tool",
                 tool_args("ffmpeg", {"-re", "-f", "lavfi", "-i", "sine=duration=600", "-f", "null", "-"}, "", id));
    // The test waits for the first log line as proof that FFmpeg is up. Log events go through the
    // main queue, which nobody else drains during this loop, so it is drained here before each
    // look.
    ASSERT_TRUE(eventually([&] {
      s.shell.main_queue().drain();
      return !s.lines(c.label, "ffmpeg-log").empty();
    }));
    // The tree guardian is the program's own and stays for the program's life.
    auto children = vxl::platform::process_descendants(::getpid());
    // Without this the loop below would wait for a process that is meant to outlive the run.
    std::erase(children, vxl::platform::tree_guardian_pid());
    // An empty list would make the checks on the ended processes pass without testing anything.
    ASSERT_FALSE(children.empty());
    if (c.close)
      ASSERT_TRUE(s.backend->destroy(c.label));
    else
      s.backend->end_page(c.label);
    // Both endings give the pending call the same sentence as an explicit cancel.
    EXPECT_EQ(error_of(s.wait(running)), "Conversion cancelled");
    for (pid_t pid : children) EXPECT_TRUE(eventually([&] { return !process_alive(pid); })) << pid;
    // No finish_conversion is sent in this test, so the registry entry has to be removed by the
    // end of the window or page.
    EXPECT_TRUE(eventually([&] { return !find_conversion_job(c.label, id).has_value(); }));
  }
}

TEST(LocalTool, RealPandocConvertsMarkdownWithTheTexFoldersOnItsPath) {
  // The search looks in the two system folders alone, whatever PATH the tests were started with.
  if (!vxl::platform::find_program("pandoc", "/usr/bin:/bin")) GTEST_SKIP() << "pandoc is not installed";
  ToolShell s;
  ScratchDir dir;
  s.hand_over(dir.path());
  auto input = dir.write("note.md", "# Caf\xC3\xA9\n\nSome *text*.\n");
  // Without -o Pandoc writes the HTML to standard output, which is what the call returns.
  auto answer = s.call("main", "call_local_tool", tool_args("pandoc", {input, "-f", "markdown", "-t", "html"}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_NE(answer->get<std::string>().find("<em>text</em>"), std::string::npos);
  auto failed = s.call("main", "call_local_tool", tool_args("pandoc", {dir / "missing.md"}));
  ASSERT_FALSE(failed);
  // A source that does not exist is not refused beforehand. Pandoc starts, fails by itself, and
  // its exit code appears in the sentence.
  EXPECT_TRUE(failed.error().starts_with("pandoc exited with code ")) << failed.error();
}

// Every Pandoc run reads this build's own picture filter from a file made for that run alone,
// whatever lies in the private folder (an older build's damaged copy under its fixed name),
// and the file goes with the run.
TEST(LocalTool, EachPandocRunReadsAFilterOfItsOwnThatGoesWithIt) {
  ToolShell s;
  ScratchDir dir;
  s.hand_over(dir.path());
  // The scope comes before the private folder is made, so that the folder and the damaged copy lie
  // inside the scratch directory.
  vxl::testing::TempFolderScope scope(dir.path());
  auto temp = private_folder_with_damaged_filter();
  ASSERT_TRUE(temp) << temp.error();
  // The script takes the option name off its first argument, prints the remaining path on a line
  // and then the file's content. It therefore also requires the runner to put its --lua-filter
  // option in front of the caller's arguments.
  auto tool = s.stand_in("pandoc", "f=\"${1#--lua-filter=}\"\necho \"$f\"\ncat \"$f\"");
  std::vector<std::string> filters;
  for (int run = 0; run < 2; ++run) {
    auto args = tool_args("pandoc", {"in.md", "-o", "out.html"}, tool);
    args["workingDir"] = dir.path();
    auto answer = s.call("main", "call_local_tool", args);
    ASSERT_TRUE(answer) << answer.error();
    auto text = answer->get<std::string>();
    // The first newline separates the printed path from the filter text. The filter has newlines
    // of its own, so searching from the end would split it in the wrong place.
    auto newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos);
    filters.push_back(text.substr(0, newline));
    // The content is compared in full with the filter built into the program, so neither a
    // shortened file nor the damaged copy could pass.
    EXPECT_EQ(text.substr(newline + 1), own_pictures_filter());
    EXPECT_TRUE(filters.back().starts_with(*temp + "/vextrel-pandoc-")) << filters.back();
    // The script could read the file while it ran, and it is gone once the answer is there.
    EXPECT_FALSE(std::filesystem::exists(filters.back())) << "the run's filter stays after it";
  }
  // Two runs with equal arguments still get different files, so one run's clean-up cannot take
  // away a filter that another is reading.
  EXPECT_NE(filters[0], filters[1]);
  EXPECT_NE(filters[0], *temp + "/vextrel-pandoc-own-pictures.lua");
}

TEST(LocalTool, RealPandocLeavesOutAPictureFromOutsideTheDocumentsFolder) {
  if (!vxl::platform::find_program("pandoc", "/usr/bin:/bin")) GTEST_SKIP() << "pandoc is not installed";
  ToolShell s;
  ScratchDir dir;
  s.hand_over(dir.path());
  vxl::testing::TempFolderScope scope(dir.path());
  // The damaged copy is planted here too. If Pandoc read it, the conversion would fail before any
  // picture was looked at.
  auto temp = private_folder_with_damaged_filter();
  ASSERT_TRUE(temp) << temp.error();
  // The document gets a folder of its own, which is the folder its pictures are measured against.
  std::filesystem::create_directory(dir / "doc");
  // Neither picture has to exist, because the HTML refers to pictures without embedding them. What
  // differs is the path: one is relative to the document, the other absolute and elsewhere.
  auto input = dir.write("doc/note.md", "![kept](own.png)\n\n![outside](/etc/outside.png)\n");
  auto answer = s.call("main", "call_local_tool", tool_args("pandoc", {input, "-f", "markdown", "-t", "html"}));
  ASSERT_TRUE(answer) << answer.error();
  auto html = answer->get<std::string>();
  EXPECT_NE(html.find("own.png"), std::string::npos) << html;
  // Only the path is searched for, so the alternative text of the dropped picture may remain in
  // the page.
  EXPECT_EQ(html.find("/etc/outside.png"), std::string::npos) << html;
}

// A LibreOffice profile is lent to one run after another: each run finds its safety settings
// in it, whether the profile is new, kept them, or lost one since.
TEST(LocalTool, LibreOfficeProfilesHoldTheSafetySettingsAtEveryRun) {
  ScratchDir dir;
  const std::string settings = dir / "profile/user/registrymodifications.xcu";
  // The exact text of one setting as it stands in the file. The test later replaces it, so a
  // change in how the setting is written has to be made here as well.
  const std::string link_setting = R"(<prop oor:name="Link" oor:op="fuse"><value>2</value></prop>)";
  // Calls just the preparation step, so LibreOffice need not be installed. The arguments and the
  // environment are built anew each time because confine_tool_run may change them. The ASSERT
  // inside leaves the lambda alone, not the test.
  auto run = [&] {
    std::vector<std::string> args = {"-env:UserInstallation=file://" + dir / "profile", "--headless"};
    ToolEnvironment env;
    ASSERT_TRUE(confine_tool_run("libreoffice", args, env));
  };
  auto text = [&] {
    std::ifstream in(settings);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The profile folder does not exist yet, so this first run has to create it together with its
  // settings file.
  run();
  const std::string fresh = text();
  for (auto needle : {"BlockUntrustedRefererLinks", "Writer/Content/Update", "Calc/Content/Update"})
    EXPECT_NE(fresh.find(needle), std::string::npos) << needle;
  // What LibreOffice added beside them stays.
  std::string kept = fresh;
  // The extra item goes in just before the closing tag, so the file stays well formed, as if
  // LibreOffice had saved a setting of its own.
  kept.insert(kept.find("</oor:items>"), "<item oor:path=\"/org.openoffice.Setup/Office\"/>\n");
  std::ofstream(settings, std::ios::trunc) << kept;
  run();
  // A profile that still has its safety settings is left exactly as it was, byte for byte.
  EXPECT_EQ(text(), kept);
  // A setting changed since is put back.
  std::string changed = kept;
  // If the expected text were not found, replace would throw for the invalid position, so the test
  // cannot go on with an unchanged file by accident.
  changed.replace(changed.find(link_setting), link_setting.size(),
                  R"(<prop oor:name="Link" oor:op="fuse"><value>0</value></prop>)");
  std::ofstream(settings, std::ios::trunc) << changed;
  run();
  // The result equals the fresh file and not the kept one. When a setting is missing, the whole
  // file is written anew, and the item added above goes with it.
  EXPECT_EQ(text(), fresh);
}
