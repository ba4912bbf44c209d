// Bounded runs, version probes, tool location under a fixture home, the tool checks, the TeX
// check and the platform-limited answers, with stand-in programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "child_test_support.hpp"
#include "conversion_jobs/bounded_run.hpp"
#include "conversion_jobs/magick_dialect.hpp"
#include "conversion_jobs/platform_commands.hpp"
#include "conversion_jobs/tex.hpp"
#include "conversion_jobs/tool_checks.hpp"
#include "conversion_jobs/tool_location.hpp"
#include "conversion_shell_fixture.hpp"
#include "platform/program_lookup.hpp"
#include "shell/components/store.hpp"

using namespace vxl::conversion_jobs;
using vxl::Json;
using vxl::platform::SpawnOptions;
using vxl::testing::ScratchDir;

namespace {

using namespace std::chrono_literals;

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  // The old value is copied into m_old before the change, because the pointer from getenv may not
  // survive setenv. No value means the variable is removed, which is different from setting it to
  // an empty string.
  ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not left empty. Two objects for the same name
  // must end in reverse order of creation, as nested scopes do, or the outer value is lost.
  ~ScopedEnv() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* m_name;
  std::optional<std::string> m_old;
};

// Folds both outcomes into one string so that a single comparison covers them. The prefix keeps a
// tool's output from passing for an error with the same words.
std::string limited(const std::string& program, std::chrono::nanoseconds limit = 5s) {
  SpawnOptions command{.program = program};
  auto r = run_tool_with_limits(command, limit);
  return r ? "ok: " + *r : "err: " + r.error();
}

}  // namespace

TEST(BoundedRuns, AnswerTheirLineOrSentence) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string body;
    std::string with_limits;
    std::string version;  // run_tool_version's answer, the program path replaced by P
  } cases[] = {
      {"indented after blanks", "printf '\\n   \\n  v1.2 \\n'", "ok: v1.2", "err: 'P' produced empty output"},
      {"only blanks", "printf '\\n \\n'", "err: produced no output", "err: 'P' produced empty output"},
      {"exit 2", "echo one >&2; echo two >&2; exit 2", "err: exited with Some(2): two",
       "err: 'P' exited with non-zero code Some(2): one\ntwo"},
      // A tool that complains once a packet is said by its last different lines, not its 48 KB.
      {"a complaint per packet",
       "for i in $(seq 3000); do echo \"bad packet $i\"; done >&2; echo 'gave up' >&2; exit 1",
       "err: exited with Some(1): gave up", "err: 'P' exited with non-zero code Some(1): bad packet 3000\ngave up"},
      {"exit 2, silent", "exit 2", "err: exited with Some(2): ", "err: 'P' exited with non-zero code Some(2): "},
      {"signal", "kill -9 $$", "err: exited with None: ", "err: 'P' exited with non-zero code None: "},
      {"invalid UTF-8", "printf 'v\\377\\r\\n'", "ok: v\xEF\xBF\xBD", "ok: v\xEF\xBF\xBD"},
      // Exactly the cap is not over it. (Over the cap and exiting is judged by which the next
      // 20 ms poll sees first, so that case depends on timing and is not checked here.)
      {"output at the cap", "head -c 65536 /dev/zero | tr '\\0' a", "ok: " + std::string(65536, 'a'),
       "ok: " + std::string(65536, 'a')},
  };
  // Numbers the scripts, so each case runs a file of its own: case1, case2 and so on.
  int n = 0;
  for (const auto& c : cases) {
    auto program = dir.script("case" + std::to_string(++n), c.body);
    // Each script goes through both functions because they read output differently. For "\n   \n
    // v1.2 \n" the limited run skips the blank lines and trims to "v1.2", while the version run
    // below reports empty output.
    EXPECT_EQ(limited(program), c.with_limits) << c.name;
    auto version = run_tool_version(program, {});
    std::string expected = c.version;
    // The program's path is known only at run time, so the three characters 'P' are swapped for
    // the quoted path. Expected answers that begin with "ok" hold no 'P' and stay as they are.
    if (auto p = expected.find("'P'"); p != std::string::npos) expected.replace(p, 3, "'" + program + "'");
    EXPECT_EQ(version ? "ok: " + *version : "err: " + version.error(), expected) << c.name;
  }
  // A program that cannot be started has no exit code, so its sentence carries the system's error
  // text instead.
  EXPECT_EQ(run_tool_version(dir / "missing", {}).error(),
            "Could not spawn '" + dir / "missing" + "': No such file or directory (os error 2)");
}

TEST(BoundedRuns, LimitsEndTheRunWithTheirTexts) {
  ScratchDir dir;
  // The program does not exist, yet the answer is the time-out and not a spawn error: a limit of
  // zero is used up before anything is started.
  EXPECT_EQ(limited(dir / "never-started", 0s), "err: timed out");
  // 70000 bytes are 4464 over the cap of 65536. The sleep afterwards keeps the tool alive, so the
  // run can end only by the cap or the time limit, never by the tool's own exit.
  auto chatty = dir.script("chatty", "head -c 70000 /dev/zero | tr '\\0' a\nexec sleep 1000");
  EXPECT_EQ(limited(chatty), "err: produced too much output");
  // With exec the sleep takes the shell's place, so ending the child ends the sleeper too and no
  // grandchild is left holding the pipe.
  auto silent = dir.script("silent", "exec sleep 1000");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(limited(silent, 1s), "err: timed out");
  // Only the lower bound is checked: the run must not give up before its second is over, while a
  // busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(run_tool_version(silent, {}, 500ms).error(), "'" + silent + "' timed out");
  // A child that exits while its own child keeps the pipe open is bounded as well.
  auto leaky = dir.script("leaky", "sleep 1000 &\necho v1");
  // The shell prints v1 and exits at once, but the background sleep has inherited its output, so
  // the pipe never reaches its end. The line already written does not count as an answer.
  EXPECT_EQ(run_tool_version(leaky, {}, 500ms).error(), "'" + leaky + "' timed out");
  // Piped outputs are read up to the cap: past it, whichever stream floods, the run is over,
  // even when the flood ends and the tool exits well.
  for (auto [name, redirect] : {std::pair{"flood-out", ""}, std::pair{"flood-err", " >&2"}}) {
    // 67108864 bytes are 1024 times the cap of 65536, far more than a pipe holds, so the tool
    // cannot finish unless somebody keeps reading.
    auto flood = dir.script(name, "head -c 67108864 /dev/zero | tr '\\0' a" + std::string(redirect));
    auto version = run_tool_version(flood, {});
    // Ten characters are enough to show a wrong success; without the cut a failure would print the
    // whole flood.
    EXPECT_EQ(version ? "ok: " + version->substr(0, 10) : "err: " + version.error(),
              "err: '" + flood + "' produced too much output")
        << name;
  }
}

TEST(BoundedRuns, VersionProbeArgumentsFollowTheToolId) {
  ScratchDir dir;
  // "$*" joins the arguments with spaces, so the brackets show exactly what the probe passed.
  auto echo = dir.script("echo-args", "echo \"[$*]\"");
  EXPECT_EQ(run_tool_version_probe("ffmpeg", echo).value(), "[-version]");
  // The tool id is matched with its case: "FFmpeg" is not "ffmpeg" and gets the general --version.
  EXPECT_EQ(run_tool_version_probe("FFmpeg", echo).value(), "[--version]");
  EXPECT_EQ(run_tool_version_probe("libreoffice", echo).value(), "[--headless --version]");
}

TEST(ToolLocation, ReadsTheToolsFolderOfTheHomeFolder) {
  ScratchDir home;
  ScopedEnv env("HOME", home.path());
  // With no copy under the home folder the answer is the bare name, which leaves the search to
  // PATH.
  EXPECT_EQ(resolve_ffmpeg_path(), "ffmpeg");
  std::filesystem::create_directories(home / ".vextrel/ffmpeg/bin");
  home.script(".vextrel/ffmpeg/bin/ffmpeg", "");
  EXPECT_EQ(resolve_ffmpeg_path(), home / ".vextrel/ffmpeg/bin/ffmpeg");
  // The copy directly in the tool's folder wins over the one in bin. The bin copy is created and
  // checked first, since it could not be seen once the direct one exists. per_user_magick has the
  // opposite order.
  home.script(".vextrel/ffmpeg/ffmpeg", "");
  EXPECT_EQ(resolve_ffmpeg_path(), home / ".vextrel/ffmpeg/ffmpeg");

  EXPECT_EQ(find_libreoffice(), std::nullopt);
  std::filesystem::create_directories(home / ".vextrel/libreoffice/program");
  home.script(".vextrel/libreoffice/program/soffice", "");
  EXPECT_EQ(find_libreoffice(), home / ".vextrel/libreoffice/program/soffice");

  EXPECT_EQ(tools_bin_dir(), std::nullopt);
  // The folder alone decides; it is still empty when tools_bin_dir answers with it.
  std::filesystem::create_directories(home / ".vextrel/tex/bin/x86_64-linux");
  EXPECT_EQ(tools_bin_dir(), home / ".vextrel/tex/bin/x86_64-linux");
  // The slash binds tighter than the plus, so this reads as the managed TeX folder, a colon, the
  // home folder's bin, a colon, and then the first TeX Live year.
  EXPECT_TRUE(
      tex_search_path().starts_with(home / ".vextrel/tex/bin/x86_64-linux:" + home / "bin:/usr/local/texlive/2023/"));

  // The managed ImageMagick: all four variables only when its modules and configuration exist.
  auto magick = home / ".vextrel/magick/magick";
  std::filesystem::create_directories(home / ".vextrel/magick/modules/coders");
  std::filesystem::create_directories(home / ".vextrel/magick/modules/filters");
  home.script(".vextrel/magick/magick", "");
  // The program and both module folders are there but configure.xml is not, so no variable is set
  // at all: a half-complete copy gets no partial environment.
  EXPECT_TRUE(configure_magick_command(magick).empty());
  home.write(".vextrel/magick/configure.xml", "<x/>");
  {
    ScopedEnv path("PATH", "/usr/bin:/bin");
    // The doubled slash and the dot do not hide that this is the managed copy. The PATH entry
    // still keeps the folder as the caller spelled it, "magick/." included.
    auto env_list = configure_magick_command(home / ".vextrel//magick/./magick");
    ASSERT_EQ(env_list.size(), 4u);
    EXPECT_EQ(env_list[0].first, "MAGICK_CODER_MODULE_PATH");
    EXPECT_EQ(env_list[3], (std::pair<std::string, std::string>{"PATH", home / ".vextrel//magick/.:/usr/bin:/bin"}));
  }
  {
    ScopedEnv path("PATH", std::nullopt);
    // Without a PATH the value is the folder alone. A trailing colon would add an empty entry,
    // which a search takes as the current directory.
    EXPECT_EQ(configure_magick_command(magick).back().second, home / ".vextrel/magick");
  }
  // The modules and the configuration exist by now, but a program in bin is not the layout they
  // belong to, so it gets no variables.
  EXPECT_TRUE(configure_magick_command(home / ".vextrel/magick/bin/magick").empty());
}

TEST(ToolLocation, FindsImageMagickSixOnlyByItsBanner) {
  ScratchDir bin;
  ScopedEnv path("PATH", bin.path());
  EXPECT_EQ(find_magick(), std::nullopt);
  EXPECT_EQ(global_magick_program(), "magick");
  bin.script("convert", "echo 'convert: a different program'");
  EXPECT_EQ(find_magick(), std::nullopt);
  bin.script("convert", "echo 'Version: ImageMagick 6.9.11-60 Q16 x86_64'");
  EXPECT_EQ(find_magick(), bin / "convert");
  bin.script("magick", "echo 'Version: ImageMagick 7'");
  // A magick program wins over a valid convert, which is still in the folder.
  EXPECT_EQ(find_magick(), bin / "magick");
  EXPECT_EQ(global_magick_program(), "magick");
}

TEST(ToolChecks, PreferTheLocalCopyAndFallBackToTheSystemOne) {
  ScratchDir home, bin;
  ScopedEnv env("HOME", home.path());
  ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
  bin.script("pandoc", "echo 'pandoc 3.0 (system)'");
  bin.script("ffmpeg", "echo 'ffmpeg version 5.1'");
  bin.script("magick", "echo 'Version: ImageMagick 7.1'");
  EXPECT_EQ(check_ffmpeg_and_pandoc().value(),
            "FFmpeg: ffmpeg version 5.1; Pandoc: pandoc 3.0 (system); Magick Version: ImageMagick 7.1");

  std::filesystem::create_directories(home / ".vextrel/pandoc/bin");
  home.script(".vextrel/pandoc/pandoc", "echo 'pandoc direct'");
  home.script(".vextrel/pandoc/bin/pandoc", "echo broken >&2; exit 1");
  // The managed copy in bin fails and the answer comes from PATH. The direct copy would have
  // answered "pandoc direct", so it is not tried once bin holds one.
  EXPECT_EQ(check_local_or_global_tool("pandoc", "--version").value(), "pandoc 3.0 (system)");
  bin.script("pandoc", "exit 5");
  EXPECT_EQ(
      check_ffmpeg_and_pandoc().error(),
      "Pandoc check failed: local pandoc: '" + home / ".vextrel/pandoc/bin/pandoc" +
          "' exited with non-zero code Some(1): broken; system pandoc: 'pandoc' exited with non-zero code Some(5): ");
}

// The check's sentences with stand-ins on a private PATH. The program it picks is the tool
// profiles' LibreOffice: the fixed system path when it is installed (which no test can hide),
// else the managed copy, else "soffice" on PATH.
TEST(ToolChecks, LibreOfficeAnswersItsVersionFromAPrivateProfile) {
  ScratchDir home, bin;
  ScopedEnv env("HOME", home.path());
  ScopedEnv path("PATH", bin.path());
  struct Case {
    std::string body, answer;
  } cases[] = {
      // The first argument names a private profile folder as a file URL; then the two flags.
      {"case \"$1\" in -env:UserInstallation=file:///*) ;; *) exit 9;; esac\necho \"LibreOffice 7.4 $2 $3\"",
       "ok: Libreoffice: LibreOffice 7.4 --headless --version"},
      {"printf 'no profile\\n' >&2; exit 2",
       "err: Libreoffice check failed: '" + bin / "soffice" + "' exited with non-zero code Some(2): no profile"},
      {"exit 0", "err: Libreoffice check failed: '" + bin / "soffice" + "' produced empty output"},
  };
  for (const auto& c : cases) {
    bin.script("soffice", c.body);
    auto r = check_libreoffice_program(bin / "soffice");
    EXPECT_EQ(r ? "ok: " + *r : "err: " + r.error(), c.answer) << c.body;
  }
  EXPECT_EQ(check_libreoffice_program("soffice-nowhere").error(),
            "Libreoffice check failed: Could not spawn 'soffice-nowhere': No such file or directory (os error 2)");

  // The fixed system path cannot be redirected, so on a machine that has it only the choice is
  // checked; the fall-back order is tested elsewhere.
  if (path_exists(std::string(kSystemLibreOffice))) {
    EXPECT_EQ(libreoffice_program(), kSystemLibreOffice);
  } else {
    bin.script("soffice", "echo \"LibreOffice 7.4 $2 $3\"");
    EXPECT_EQ(libreoffice_program(), "soffice");
    EXPECT_EQ(check_libreoffice().value(), "Libreoffice: LibreOffice 7.4 --headless --version");
    std::filesystem::create_directories(home / ".vextrel/libreoffice/program");
    // The soffice on PATH still works at this point, so the changed answer shows that the managed
    // copy goes first.
    home.script(".vextrel/libreoffice/program/soffice", "echo 'LibreOffice 24.2 managed'");
    EXPECT_EQ(check_libreoffice().value(), "Libreoffice: LibreOffice 24.2 managed");
  }
}

// PATH holds only the stand-ins, so a pdflatex of the system is not found; the managed TeX
// folder comes before PATH.
TEST(TexCheck, AnswersTheVersionLineOrItsSentences) {
  ScratchDir home, bin;
  ScopedEnv env("HOME", home.path());
  ScopedEnv path("PATH", bin.path());
  EXPECT_EQ(check_tex().error(), "Could not spawn pdflatex: No such file or directory (os error 2)");
  bin.script("pdflatex", "echo 'pdfTeX 3.141592653-2.6-1.40.24 (TeX Live 2022/Debian)'");
  EXPECT_EQ(check_tex().value(), "TeX/LaTeX: pdfTeX 3.141592653-2.6-1.40.24 (TeX Live 2022/Debian)");
  auto folder = home / ".vextrel/tex/bin/x86_64-linux";
  std::filesystem::create_directories(folder);
  struct Case {
    std::string body, answer;
  } cases[] = {
      {"printf ' pdfTeX 3.14 \\r\\nmore\\n'", "ok: TeX/LaTeX:  pdfTeX 3.14 "},
      {"printf '\\r\\nlater\\n'", "err: pdflatex produced empty output"},
      {"echo nope >&2; exit 1", "err: TeX/LaTeX not found"},
  };
  // Only the line ending is dropped from the first line, so " pdfTeX 3.14 " keeps its spaces, and
  // a first line of just "\r\n" counts as empty although text follows. When the managed program
  // exits with 1 the check fails, even though the pdflatex on PATH would still answer.
  for (const auto& c : cases) {
    home.script(".vextrel/tex/bin/x86_64-linux/pdflatex", c.body);
    auto r = check_tex();
    EXPECT_EQ(r ? "ok: " + *r : "err: " + r.error(), c.answer) << c.body;
  }
}

// Clearing a tool's installation state writes a plain false under the tool's flag and saves
// settings.json; an unknown tool or a missing store is refused with its sentence.
TEST(ClearInstallation, WritesFalseUnderTheToolsFlag) {
  vxl::testing::ConversionShell s;
  // This call must come before the store is managed below, as it checks the refusal without one.
  EXPECT_EQ(clear_installation(s.shell, "ffmpeg").error(),
            "Failed to access store: the store component is not running");
  ScratchDir data;
  s.shell.states().manage<vxl::shell::Stores>(data.path(), [](const Json&) {});
  for (auto [tool, key] : {std::pair{"ffmpeg", "installed_optional_dependencies"},
                           {"libreoffice", "libreoffice_installed"},
                           {"tex", "tex_installed"},
                           {"raw", "raw_installed"}}) {
    ASSERT_TRUE(clear_installation(s.shell, tool)) << tool;
    // The file is read straight after the call, so the change has to be on disk by the time
    // clear_installation returns, not saved later.
    std::ifstream file(data / "settings.json");
    auto saved = Json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
    // Compared with a real false: a key that is absent or null would not be equal to it.
    EXPECT_EQ(saved[key], Json(false)) << tool;
  }
  // Pandoc and ImageMagick have checks of their own but no flag that can be cleared, so they are
  // refused like unknown names.
  EXPECT_EQ(clear_installation(s.shell, "pandoc").error(), "Invalid tool specified");
  EXPECT_EQ(*s.call("main", "clear_installation", {{"tool", "tex"}}), Json(nullptr));
  EXPECT_EQ(s.call("main", "clear_installation", {{"tool", "magick"}}).error(), "Invalid tool specified");
}

TEST(PlatformCommands, RefusePdfRenderingAfterTheScaleCheckAndNameThePlatform) {
  vxl::testing::ConversionShell s;
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {{{"filePath", "/x.pdf"}, {"scale", 0.25}}, "Native PDF page rendering is not available on this platform"},
      {{{"filePath", "/x.pdf"}, {"scale", 8.333333333333334}},
       "Native PDF page rendering is not available on this platform"},
      {{{"filePath", "/x.pdf"}, {"scale", nullptr}}, "Native PDF page rendering is not available on this platform"},
      {{{"filePath", "/x.pdf"}}, "Native PDF page rendering is not available on this platform"},
      {{{"filePath", "/x.pdf"}, {"scale", 0.2499}},
       "PDF render scale must be between 0.25 and 600/72, received 0.2499"},
      {{{"filePath", "/x.pdf"}, {"scale", 9}}, "PDF render scale must be between 0.25 and 600/72, received 9"},
      {{{"filePath", "/x.pdf"}, {"scale", 8.34}}, "PDF render scale must be between 0.25 and 600/72, received 8.34"},
      {{{"filePath", "/x.pdf"}, {"scale", 1e-5}}, "PDF render scale must be between 0.25 and 600/72, received 0.00001"},
  };
  // The scale is judged before the platform. Both ends are allowed, 0.25 and 600/72 = 8.333..., as
  // are a null and an absent scale, and these get the platform's refusal; 0.2499 and 8.34 get the
  // range sentence. The number is quoted in plain decimals, so 1e-5 reads 0.00001.
  for (const auto& c : cases) {
    auto answer = s.call("main", "render_pdf_pages", c.args);
    EXPECT_EQ(answer ? std::string("<ok>") : answer.error(), c.error) << c.args.dump();
  }
  // A scale given as text, a negative or fractional page and a missing filePath fail while the
  // arguments are read, before the range or the platform is considered.
  for (Json args : {Json{{"filePath", "/x.pdf"}, {"scale", "2"}}, Json{{"filePath", "/x.pdf"}, {"page", -1}},
                    Json{{"filePath", "/x.pdf"}, {"page", 1.5}}, Json{{"scale", 2}}}) {
    auto answer = s.call("main", "render_pdf_pages", args);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("invalid args `")) << answer.error();
  }
  EXPECT_EQ(*s.call("main", "get_user_os", Json::object()), Json("linux_x86_64"));
  // The name is matched with its case, and the answer depends on the argument rather than the
  // running system: "Darwin" gets its key on Linux too.
  EXPECT_EQ(platform_key("linux").error(), "Unsupported OS: linux");
  EXPECT_EQ(platform_key("Darwin").value(), "mac_x86_64");
}

TEST(ToolChecks, RealFfmpegAndPandocAnswerTheirVersions) {
  // Both tools are required in the system folders, whatever PATH says. HOME and PATH are not
  // replaced in this test, so the checks below run with the tester's own environment.
  if (!vxl::platform::find_program("pandoc", "/usr/bin:/bin") ||
      !vxl::platform::find_program("ffmpeg", "/usr/bin:/bin"))
    GTEST_SKIP() << "ffmpeg or pandoc is not installed";
  EXPECT_TRUE(check_local_or_global_tool("ffmpeg", "-version").value().starts_with("ffmpeg version "));
  EXPECT_TRUE(check_local_or_global_tool("pandoc", "--version").value().starts_with("pandoc "));
  auto all = check_ffmpeg_and_pandoc();
  // Debian ships no `magick`; the ImageMagick 6 fall-back answers when it is installed.
  if (all) {
    EXPECT_TRUE(all->starts_with("FFmpeg: ffmpeg version ")) << *all;
  } else {
    // FFmpeg and Pandoc have just answered, so ImageMagick is the one part that may still fail.
    EXPECT_TRUE(all.error().starts_with("Magick check failed: ")) << all.error();
  }
}

TEST(MagickDialect, OnlyAnExtentWithPercentEscapesIsTranslatedForImageMagickSix) {
  using Args = std::vector<std::string>;
  // The file name alone decides, with or without a folder; nothing is run, so these programs need
  // not exist.
  EXPECT_TRUE(speaks_imagemagick6("/usr/bin/convert"));
  EXPECT_TRUE(speaks_imagemagick6("convert-im6.q16"));
  EXPECT_FALSE(speaks_imagemagick6("/opt/im/bin/magick"));
  EXPECT_FALSE(speaks_imagemagick6("magick"));
  // The two arguments of -extent become a distort that does not turn or scale, with the size as
  // its viewport. A viewport takes an offset, hence the added +0+0, and +repage drops the canvas
  // data left behind. An image 5 wide gives ceil(5/2)*2 = 6. The arguments around it keep their
  // order.
  EXPECT_EQ(to_imagemagick6(Args{"in.png", "-background", "none", "-gravity", "northwest", "-extent",
                                 "%[fx:ceil(w/2)*2]x%[h]", "out.pcx"}),
            (Args{"in.png", "-background", "none", "-gravity", "northwest", "-set", "option:distort:viewport",
                  "%[fx:ceil(w/2)*2]x%[h]+0+0", "-virtual-pixel", "background", "-filter", "point", "-distort", "SRT",
                  "0", "+repage", "out.pcx"}));
  // A plain geometry, and a file named like an escape, stay as they are.
  Args plain{"in[0].png", "-extent", "48x48", "%[h].ico"};
  EXPECT_EQ(to_imagemagick6(plain), plain);
  // An -extent without a value is left alone; the translation must not read past the end of the
  // list.
  EXPECT_EQ(to_imagemagick6(Args{"-extent"}), Args{"-extent"});
}

TEST(RawCheck, ReadsTheDelegatesLineOfTheVersionOutput) {
  struct Case {
    const char* output;
    bool has_raw;
    const char* version;
  } cases[] = {
      {"Version: ImageMagick 7.1\r\nDelegates (built-in): bzlib raw tiff\r\n", true, "Version: ImageMagick 7.1"},
      {"Version: 6\nDelegates (built-in): RAW jpeg\n", false, "Version: 6"},
      {"Version: 6\nDelegates (built-in): dng\n", true, "Version: 6"},
      {"Version: 6\n  Delegates: raw\nDelegate: raw\n", false, "Version: 6"},
      {"Version only", false, "Version only"},
      {"", false, ""},
  };
  // The delegates line must begin at the line's start with "Delegates", so the indented and the
  // singular form do not count. The names are matched in lower case: "raw" or "dng" is enough,
  // "RAW" is not. The version is the first line without its carriage return, or empty for empty
  // output.
  for (const auto& c : cases) {
    auto probe = read_raw_probe_output(c.output);
    EXPECT_EQ(probe.has_raw, c.has_raw) << c.output;
    EXPECT_EQ(probe.version, c.version) << c.output;
  }
}

TEST(RawCheck, PrefersTheRawCapableCopyAndSaysWhenNoneReadsRaw) {
  RawProbe raw{true, "Version: 7 (local)"};
  RawProbe system_raw{true, "Version: 6 (system)"};
  RawProbe none{false, "Version: 6"};
  // Both copies read RAW here, and the local one wins without any switch.
  auto local = decide_raw_support(raw, system_raw);
  EXPECT_EQ(local.answer.value(),
            "RAW camera formats supported (RAW, DNG, CR2, CR3, NEF, ARW, ORF, RAF, RW2, SR2) - Version: 7 (local)");
  EXPECT_FALSE(local.use_system);
  // The local copy lacks RAW, so the system one is taken. use_system tells the caller to switch,
  // and the sentence tells the user.
  auto system = decide_raw_support(none, system_raw);
  EXPECT_EQ(system.answer.value(),
            "RAW camera formats supported (RAW, DNG, CR2, CR3, NEF, ARW, ORF, RAF, RW2, SR2) - Version: 6 (system) - "
            "Now using "
            "system ImageMagick at magick");
  EXPECT_TRUE(system.use_system);
  // An absent local copy is passed as nullopt and treated like one that cannot read RAW.
  auto neither = decide_raw_support(std::nullopt, none);
  EXPECT_TRUE(
      neither.answer.error().starts_with("RAW camera formats not supported. Install ImageMagick with libraw support"));
  EXPECT_FALSE(neither.use_system);
  // An ImageMagick without RAW delegates beside LibRaw's converter: the route decodes with it.
  auto libraw = decide_raw_support(std::nullopt, none, "/usr/bin/dcraw_emu");
  EXPECT_EQ(libraw.answer.value(),
            "RAW camera formats supported (RAW, DNG, CR2, CR3, NEF, ARW, ORF, RAF, RW2, SR2) - LibRaw dcraw_emu at "
            "/usr/bin/dcraw_emu");
  // The converter decodes beside ImageMagick, so there is no reason to change which ImageMagick is
  // used.
  EXPECT_FALSE(libraw.use_system);
  // The converter is the last resort: a copy that reads RAW itself is still named first.
  EXPECT_TRUE(decide_raw_support(raw, none, "/usr/bin/dcraw_emu").answer.value().ends_with("Version: 7 (local)"));
}

TEST(RawCheck, ProbesThePerUserCopyInBinFirstAndCountsAFailingRunByItsOutput) {
  ScratchDir home;
  ScopedEnv env("HOME", home.path());
  EXPECT_EQ(per_user_magick(), std::nullopt);
  std::filesystem::create_directories(home / ".vextrel/magick/bin");
  home.script(".vextrel/magick/magick", "echo direct");
  EXPECT_EQ(per_user_magick(), home / ".vextrel/magick/magick");
  home.script(".vextrel/magick/bin/magick", "printf 'Version: ImageMagick 7.1\\nDelegates (built-in): raw\\n'; exit 3");
  // Here bin wins over the direct copy, unlike the FFmpeg lookup.
  EXPECT_EQ(per_user_magick(), home / ".vextrel/magick/bin/magick");
  auto probe = probe_magick_raw_support(home / ".vextrel/magick/bin/magick");
  EXPECT_TRUE(probe.has_raw);
  EXPECT_EQ(probe.version, "Version: ImageMagick 7.1");
  auto missing = probe_magick_raw_support(home / "nowhere/magick");
  // A program that cannot be started gives an empty probe instead of an error, so the decision can
  // go on with the other copy.
  EXPECT_FALSE(missing.has_raw);
  EXPECT_EQ(missing.version, "");
}
