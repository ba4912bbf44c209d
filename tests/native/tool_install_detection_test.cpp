// Detection in a scratch HOME with stand-in tool programs and receipts: custom, bundle,
// managed and system tools, the pending events, the cache and its invalidation; and the
// install queue's figures and the overview rows built on them.
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <thread>

#include "conversion_jobs/bounded_run.hpp"
#include "shell/command.hpp"
#include "shell/components/store.hpp"
#include "shell/log.hpp"
#include "tool_install/commands.hpp"
#include "tool_install/detection.hpp"
#include "tool_install/install_queue.hpp"
#include "tool_install/overview.hpp"
#include "tool_install/receipts.hpp"
#include "tool_install/tool_profiles.hpp"
#include "tool_install_fixture.hpp"

namespace {

using namespace vxl::tool_install;
using vxl::Json;
using vxl::testing::HomeScope;
using vxl::testing::read_text;
using vxl::testing::RecordingApp;
using vxl::testing::write_text;
namespace fs = std::filesystem;

// A scratch HOME, a PATH of stand-in programs only, and an application with the tool state.
struct DetectionWorld {
  // `home` comes first because `bin`, `log` and the store folder are built from its scratch path.
  // Members are destroyed in reverse order, so the application and its stores are gone before the
  // scratch folder's owner is.
  HomeScope home;
  RecordingApp app;
  std::string bin = home.scratch() / "bin";
  std::string log = home.scratch() / "runs.log";
  // Read while members are initialised, before the constructor body changes PATH, so the
  // destructor can put the old value back for the tests that follow in the same process.
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  DetectionWorld() {
    fs::create_directories(bin);
    ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    app.states().manage<ToolState>().probe = [](std::string_view tool, const std::string& program) {
      return vxl::conversion_jobs::run_tool_version_probe(tool, program, std::chrono::seconds(60));
    };
    app.states().manage<vxl::shell::Stores>(home.scratch() / "data", [](const Json&) {});
  }
  ~DetectionWorld() { ::setenv("PATH", saved_path.c_str(), 1); }

  // A program that notes its run and prints `line`.
  std::string program(const std::string& path, const std::string& line, const std::string& before = "") {
    // `before` runs ahead of the log line, so a script held up there has not been counted yet. For
    // a script found through PATH, `$0` is its full path, which lets a test look in the log for
    // one particular copy. Both `log` and `line` sit in single quotes and must not contain one.
    write_text(path, "#!/bin/sh\n" + before + "echo \"$0\" >> '" + log + "'\necho '" + line + "'\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  std::size_t runs() {
    auto text = read_text(log);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  // Stores the value exactly as given. A tool's location has to be wrapped as {"value": path} to
  // count as the user's own program, so a test can pass another shape to see it ignored.
  void setting(const std::string& key, Json value) {
    auto store = app.state<vxl::shell::Stores>().open("settings.json");
    (*store)->set(key, std::move(value));
  }
  // The pending lists in the order they were emitted, with the application's other events left
  // out.
  std::vector<std::vector<std::string>> pending_events() {
    std::vector<std::vector<std::string>> out;
    for (const auto& [event, payload] : app.events()) {
      if (event == kDetectionProgressEvent) out.push_back(payload["pending"].get<std::vector<std::string>>());
    }
    return out;
  }
};

TEST(ToolDetection, ReportsEachSourceWithEventsAndCache) {
  DetectionWorld world;
  const std::string tools = world.home.tools();
  // ffmpeg: the user's own program fails, so the managed copy with its receipt wins ("bundle").
  world.program(tools + "/ffmpeg/bin/ffmpeg", "ffmpeg version 7.1 managed");
  // Written by hand instead of through `program`, so its failed start leaves no line in the run
  // log.
  write_text(world.bin + "/broken", "#!/bin/sh\nexit 3\n");
  fs::permissions(world.bin + "/broken", fs::perms::owner_all);
  world.setting("ffmpeg_install_location", Json{{"value", world.bin + "/broken"}});
  // The receipt names the same path as the managed program above. That is what turns the reported
  // source from "managed" into "bundle"; pandoc below has no receipt and stays "managed".
  ASSERT_TRUE(write_receipt({"ffmpeg", "7.1", "tools-1", "ffmpeg.tar.gz", std::string(64, 'a'),
                             tools + "/ffmpeg/bin/ffmpeg", "2026-01-01T00:00:00+00:00"}));
  // pandoc: a managed copy without a receipt; a system pandoc after it is never run.
  world.program(tools + "/pandoc/pandoc", "pandoc 3.1");
  world.program(world.bin + "/pandoc", "pandoc system");
  // magick: the user's program, accepted without an identity check.
  world.program(world.home.scratch() / "custom-magick", "something else");
  // The printed line names no known tool, yet detection takes it as magick's version. The identity
  // check belongs to the `validate_tool_path` command, where the user picks a program.
  world.setting("magick_install_location", Json{{"value", world.home.scratch() / "custom-magick"}});
  // tex: only the system program on PATH; a plain-text setting is no custom path.
  world.program(world.bin + "/pdflatex", "pdfTeX 3.141592653");
  world.setting("tex_install_location", "/nowhere/pdflatex");

  auto found = detect_installed_tools(world.app, false);
  ASSERT_EQ(found.size(), 5u);
  // The fields are path, version line and source. A system tool keeps the bare name it was looked
  // up by, as "pdflatex" shows, while the other sources give a full path.
  EXPECT_EQ(found["ffmpeg"], (DetectedTool{tools + "/ffmpeg/bin/ffmpeg", "ffmpeg version 7.1 managed", "bundle"}));
  EXPECT_EQ(found["pandoc"], (DetectedTool{tools + "/pandoc/pandoc", "pandoc 3.1", "managed"}));
  EXPECT_EQ(found["magick"], (DetectedTool{world.home.scratch() / "custom-magick", "something else", "custom"}));
  EXPECT_EQ(found["tex"], (DetectedTool{"pdflatex", "pdfTeX 3.141592653", "system"}));
  if (!fs::exists(kSystemLibreOffice)) {
    EXPECT_FALSE(found["libreoffice"]);
  } else {
    ASSERT_TRUE(found["libreoffice"]);
    EXPECT_EQ(found["libreoffice"]->source, "system");
  }
  EXPECT_EQ(read_text(world.log).find(world.bin + "/pandoc"), std::string::npos);

  // The entry event, all five pending, then one event per finished tool (two finishing at
  // once may both report the shorter list), never a longer list later, the last one empty.
  auto events = world.pending_events();
  // One entry event, one with five pending and five for the finished tools make seven. In the loop
  // below the first finished tool may leave at most four pending, and each later list may be as
  // long as the one before but no longer.
  ASSERT_EQ(events.size(), 7u);
  EXPECT_TRUE(events.front().empty());
  EXPECT_EQ(events[1], (std::vector<std::string>{"ffmpeg", "magick", "pandoc", "libreoffice", "tex"}));
  for (std::size_t i = 2; i < events.size(); ++i)
    EXPECT_LE(events[i].size(), std::min<std::size_t>(4, events[i - 1].size()));
  EXPECT_TRUE(events.back().empty());

  // From the cache: no program runs, one event.
  auto runs = world.runs();
  world.app.clear_events();
  EXPECT_EQ(detect_installed_tools(world.app, false), found);
  EXPECT_EQ(world.runs(), runs);
  EXPECT_EQ(world.pending_events().size(), 1u);
  // Forgetting the tools makes the next call probe again and tells every window.
  vxl::shell::CommandTable table;
  register_tool_install_commands(table);
  // The command's body is called straight from the table, with no window involved; "main" is just
  // the caller's label.
  vxl::shell::Call forget(world.app, "forget_detected_tools", "main", Json::object());
  ASSERT_TRUE(table.find("forget_detected_tools")->spec.body(forget));
  EXPECT_EQ(world.app.events().back().first, "tools://changed");
  detect_installed_tools(world.app, false);
  EXPECT_GT(world.runs(), runs);
}

// A located program that is not a text (a hand-edited settings.json) is no custom path: the
// tool is found where it usually is, and the log says so once.
TEST(ToolDetection, ALocationOfTheWrongKindIsIgnoredWithOneLogLine) {
  DetectionWorld world;
  auto lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto log = vxl::shell::logger("app_lib::tool_install");
  // The logger is shared by the process, so the sink must come off again. No assertion that could
  // return early stands between here and `pop_back`, and the level is lowered to warnings first so
  // that the line gets through.
  log->sinks().push_back(lines);
  log->set_level(spdlog::level::warn);
  world.program(world.bin + "/pandoc", "pandoc system");
  world.setting("pandoc_install_location", Json{{"value", 42}});
  EXPECT_EQ(user_tool_location(world.app, "pandoc"), std::nullopt);
  EXPECT_EQ(user_tool_location(world.app, "pandoc"), std::nullopt);
  auto found = detect_installed_tools(world.app, false);
  EXPECT_EQ(found["pandoc"], (DetectedTool{"pandoc", "pandoc system", "system"}));
  log->sinks().pop_back();
  auto logged = lines->last_formatted();
  // The setting was read by two direct calls and again by the detection. The buffer has room for
  // sixteen lines, so finding one proves that the repeats were silent.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("settings.json: pandoc_install_location = 42 is not a text"), std::string::npos)
      << logged[0];
}

TEST(ToolDetection, AnInvalidationDuringADetectionKeepsTheCacheEmpty) {
  DetectionWorld world;
  std::string go = world.home.scratch() / "go";
  world.program(world.bin + "/pdflatex", "pdfTeX", "while [ ! -e '" + go + "' ]; do sleep 0.05; done\n");
  std::optional<DetectionMap> result;
  // From here to `join` nothing may leave the test early: destroying a thread that is still
  // joinable ends the whole process. `result` is written by that thread and may be read only after
  // the join.
  std::thread detection([&] { result = detect_installed_tools(world.app, false); });
  // Wait until the workers run, then invalidate while pdflatex still waits.
  vxl::testing::eventually([&] {
    auto events = world.pending_events();
    return events.size() >= 2 && events[1].size() == 5;
  });
  // The detection has announced its five tools but cannot finish, since pdflatex waits for the
  // `go` file. Its result therefore predates the invalidation: the caller still gets it, but it
  // must not be stored as the current answer.
  invalidate_detection_cache(world.app.state<ToolState>());
  write_text(go, "");
  detection.join();
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["tex"]->path, "pdflatex");
  EXPECT_FALSE(**world.app.state<ToolState>().detection_cache.lock());
}

TEST(ToolDetection, TheOverviewNeedsNoTaskOfThePoolItRunsOn) {
  DetectionWorld world;
  world.program(world.bin + "/ffmpeg", "ffmpeg version 6.0");
  world.program(world.bin + "/apt-get", "apt");
  // With tasks refused, a detection that had to hand its probes to the application's pool would
  // fail here. `refresh` asks for a new detection, so a cached answer cannot hide that.
  world.app.refuse_tasks = true;
  vxl::shell::CommandTable table;
  register_tool_install_commands(table);
  vxl::shell::Call call(world.app, "tools_overview", "tool-setup", Json{{"refresh", true}});
  auto overview = table.find("tools_overview")->spec.body(call);
  ASSERT_TRUE(overview) << overview.error();
  EXPECT_TRUE((*overview)["tools"][0]["installed"].get<bool>());
  // The built-in catalogue address is the placeholder of a build without one: said as it is.
  EXPECT_FALSE((*overview)["bundleConfigured"].get<bool>());
  EXPECT_EQ((*overview)["bundleError"], "Tool downloads are not set up for this copy of Vextrel");
  EXPECT_EQ((*overview)["packageManager"], "apt");
}

TEST(ToolDetection, ManualPathsAndVersionIdentity) {
  DetectionWorld world;
  // The name is checked before the path, so an unknown tool is reported even with an absolute
  // path. After that a relative path is refused, and then a folder that does exist.
  EXPECT_EQ(validate_manual_tool_path("sips", "/x").error(), "Unknown tool");
  EXPECT_EQ(validate_manual_tool_path("ffmpeg", "ffmpeg").error(), "Choose an absolute executable path");
  EXPECT_EQ(validate_manual_tool_path("ffmpeg", world.bin).error(),
            "Choose the tool's executable or LibreOffice application");
  vxl::shell::CommandTable table;
  register_tool_install_commands(table);
  auto validate = [&](const std::string& tool, const std::string& path) {
    vxl::shell::Call call(world.app, "validate_tool_path", "main", Json{{"tool", tool}, {"path", path}});
    return table.find("validate_tool_path")->spec.body(call);
  };
  auto ffmpeg = world.program(world.bin + "/my-ffmpeg", "ffmpeg version 6.0");
  EXPECT_EQ(*validate("ffmpeg", ffmpeg),
            (Json{{"path", ffmpeg}, {"version", "ffmpeg version 6.0"}, {"source", "custom"}}));
  EXPECT_EQ(validate("pandoc", ffmpeg).error(), "The selected program is not the requested tool");

  // Case does not matter, but the form does: "ffmpeg" needs a space before "version", "pandoc" one
  // before its number, and "LibreOffice" alone is too little. A tool outside the known set never
  // matches, even when it prints its own name.
  struct Case {
    std::string tool, line;
    bool matches;
  } cases[] = {{"ffmpeg", "FFMPEG Version 7", true},
               {"ffmpeg", "ffmpeg-version", false},
               {"pandoc", "pandoc 3.1", true},
               {"pandoc", "pandoc.exe 3.1", false},
               {"tex", "MiKTeX-pdfTeX 4.1", true},
               {"tex", "LuaTeX", false},
               {"libreoffice", "LibreOffice 7.6", true},
               {"libreoffice", "LibreOffice", false},
               {"magick", "Version: ImageMagick 6.9", true},
               {"sips", "sips", false}};
  for (const auto& c : cases) EXPECT_EQ(version_output_matches_tool(c.tool, c.line), c.matches) << c.line;
}

TEST(InstallQueue, OneOverallFigureThatOnlyRises) {
  RecordingApp app;
  auto& state = app.states().manage<ToolState>();
  EXPECT_EQ(json_text(to_json(tool_install_state(app))),
            R"({"running":false,"queue":[],"overallPercent":0.0,"current":null,"completed":[],"failed":[]})");
  InstallQueueState q;
  q.queue = {"a", "b"};
  q.weights = {{"a", 300}, {"b", 100}};
  auto step = [&](std::string tool, std::uint64_t index, std::string phase, std::uint64_t received = 0,
                  std::uint64_t size = 0) {
    InstallProgress p;
    p.tool = std::move(tool);
    p.index = index;
    p.phase = std::move(phase);
    p.received = received;
    p.size = size;
    return step_percent(q, p);
  };
  // Tool a's 300 of 400 is behind it and b counts 0.85 of its 100 while installing: (300 + 85) /
  // 400 = 96.25 %. A download is worth at most 0.8 of its tool, so 500 received of 100 is held to
  // 240 / 400 = 60 %, and an unknown size counts as nothing.
  EXPECT_DOUBLE_EQ(step("b", 1, "installing"), 96.25);
  EXPECT_DOUBLE_EQ(step("a", 0, "downloading", 10, 0), 0.0);
  EXPECT_DOUBLE_EQ(step("a", 0, "downloading", 500, 100), 60.0);
  // An index past the queue's end does not break the sum, and a step never shows more than 99; the
  // full 100 is left to the end of the job.
  EXPECT_DOUBLE_EQ(step("b", 9, "done"), 99.0);
  EXPECT_DOUBLE_EQ(step("a", 0, "unknown"), 0.0);
  q.weights = {{"a", 3'000'000}};
  // b has no weight now and counts as 1 beside a's three million, so finishing it at index 0 gives
  // 100 / 3,000,001.
  EXPECT_NEAR(step("b", 1, "done"), 99.0, 1e-9);
  EXPECT_NEAR(step("b", 0, "done"), 1.0 * 100 / 3'000'001, 1e-9);
  InstallQueueState empty;
  InstallProgress done;
  done.tool = "a";
  done.phase = "done";
  EXPECT_DOUBLE_EQ(step_percent(empty, done), 0.0);

  // Through the record: a lower step never lowers the figure, and the caller's figure is ignored.
  (*state.install.lock())->queue = {"a", "b"};
  (*state.install.lock())->running = true;
  emit_install_progress(app, {"a", 0, 2, "checking", 0, 0, "", 42.0});
  emit_install_progress(app, {"a", 0, 2, "failed", 0, 0, "boom", 0.0});
  auto progress = app.events().back();
  EXPECT_EQ(progress.first, "tools://install-progress");
  // Without weights both tools count the same, and checking is worth 0.95 of one: 0.95 / 2 = 47.5
  // %. The 42.0 passed in is not used, and the failure that follows leaves the figure where it
  // was.
  EXPECT_DOUBLE_EQ(progress.second["overallPercent"].get<double>(), 47.5);
  finish_install_job(app, {{"a", "boom"}}, {"b"});
  // A job that ends with a failure keeps its last figure; the second call below, with no failures,
  // brings it to 100.
  EXPECT_DOUBLE_EQ(tool_install_state(app).overall_percent, 47.5);
  EXPECT_EQ(app.events()[app.events().size() - 2].first, "tools://install-finished");
  EXPECT_EQ(app.events().back().first, "tools://changed");
  finish_install_job(app, {}, {"a", "b"});
  EXPECT_EQ(json_text(to_json(tool_install_state(app))).find(R"("overallPercent":100.0)") != std::string::npos, true);
}

TEST(ToolsOverview, RowsFollowTheCatalogueDetectionAndReceipts) {
  HomeScope home;
  ToolEntry entry;
  entry.name = "FFmpeg (catalogue)";
  entry.license = "LGPL";
  entry.homepage = "https://ffmpeg.invalid";
  entry.notes = "A note";
  entry.severity = "info";
  PlatformAsset asset;
  asset.version = "7.1";
  asset.sha256 = std::string(64, 'b');
  asset.size = 1234;
  asset.origin = "builds";
  entry.platforms["linux_x86_64"] = asset;
  Receipt receipt{"ffmpeg", "7.0", "b", "a", std::string(64, 'a'), "/x", "t"};
  auto managed = DetectedTool{"/p", "v", "managed"};
  auto bundle = DetectedTool{"/p", "v", "bundle"};
  auto custom = DetectedTool{"/p", "v", "custom"};

  // A managed copy without a receipt has nothing to compare, so the catalogue's asset is offered
  // as an update.
  EXPECT_TRUE(tool_status("ffmpeg", &entry, managed, std::nullopt, std::nullopt).update_available);
  EXPECT_TRUE(tool_status("ffmpeg", &entry, bundle, receipt, std::nullopt).update_available);
  // Only the checksum changes; the receipt still says 7.0 against the catalogue's 7.1. The offer
  // goes away, so it is the checksum and not the version text that decides for a bundle.
  receipt.sha256 = asset.sha256;
  EXPECT_FALSE(tool_status("ffmpeg", &entry, bundle, receipt, std::nullopt).update_available);
  EXPECT_FALSE(tool_status("ffmpeg", &entry, custom, std::nullopt, std::nullopt).update_available);
  auto row = tool_status("ffmpeg", &entry, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(vxl::tool_install::to_json(row).dump(),
            R"j({"id":"ffmpeg","name":"FFmpeg (catalogue)","installed":false,"detected":null,"bundleVersion":"7.1",)j"
            R"("downloadSize":1234,"license":"LGPL","homepage":"https://ffmpeg.invalid","origin":"builds",)"
            R"("installable":true,"updateAvailable":false,"notes":"A note","severity":"info"})");
  // A minimum system version cannot be checked here, so the row loses both the install and the
  // update offer, although the same managed copy had one above. The severity rises from "info" to
  // "warning", and the notes are joined by line breaks: catalogue, system requirement, then the
  // text passed in.
  entry.platforms["linux_x86_64"].minimum_os = "13";
  row = tool_status("ffmpeg", &entry, managed, std::nullopt, "checked by hand");
  EXPECT_FALSE(row.installable);
  EXPECT_FALSE(row.update_available);
  EXPECT_EQ(row.severity, "warning");
  EXPECT_EQ(row.notes,
            "A note\nThis tool's operating-system requirement cannot be checked on this platform.\nchecked by hand");

  // Without a catalogue the five rows are still built, with names of their own and null for what
  // the catalogue would have told. Magick counts as installed because it was detected, but nothing
  // can be installed.
  auto overview = tools_overview(std::unexpected(std::string("offline")), {{"magick", custom}}, {}, {});
  auto json = vxl::tool_install::to_json(overview);
  EXPECT_EQ(json["platform"], "linux_x86_64");
  EXPECT_EQ(json["bundle"], nullptr);
  EXPECT_EQ(json["bundleError"], "offline");
  ASSERT_EQ(json["tools"].size(), 5u);
  EXPECT_EQ(json["tools"][4]["name"], "TeX (LaTeX)");
  EXPECT_EQ(json["tools"][1]["installed"], true);
  EXPECT_EQ(json["tools"][1]["installable"], false);
  EXPECT_EQ(json["tools"][0]["license"], nullptr);
  EXPECT_EQ(json["install"]["running"], false);
}

}  // namespace
