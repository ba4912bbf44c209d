// The application core's windows on the headless shell: the log and settings mirrors, the
// tool-setup window, content fitting, the remembered main-window preset with its delayed
// save, and the single-instance hand-over.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "app/commands.hpp"
#include "app/context.hpp"
#include "app/wiring.hpp"
#include "config/builtin_config.hpp"
#include "quick/background.hpp"
#include "quick/quick_state.hpp"
#include "shell/headless.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"
#include "tool_install/tool_state.hpp"
#include "window_preferences/window_preferences.hpp"
#include "platform/result.hpp"

namespace fs = std::filesystem;
using namespace vxl::shell;
using vxl::Json;
using namespace std::chrono_literals;

namespace {

// A folder of its own for each test, removed with its contents when the object goes. Removal
// errors are swallowed because a destructor must not throw.
struct Scratch {
  fs::path root;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "vxl-core-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X in place, hence the writable buffer.
    root = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

// Parsing runs without exceptions: a missing or half-written file gives a discarded value, for
// which is_object() is false. The polling loop in the preset test depends on that to simply try
// again.
Json read_json(const fs::path& path) {
  std::ifstream in(path);
  return Json::parse(in, nullptr, false);
}

// The member order matters. `data` is built from `scratch`, and since members are destroyed in
// reverse the shell is gone before its folder is removed. The data folder is only named here, so a
// test that plants a file in it creates it first.
struct Core {
  Scratch scratch;
  fs::path data = scratch.root / "data";
  Shell shell{
      Shell::Options{"secret", "vxl://localhost", Grants::parse(Json::parse(vxl::config::grants_json())).value()}};
  HeadlessBackend* backend = nullptr;

  explicit Core(double scale = 1.0) {
    // The shell takes ownership of the backend, so the plain pointer is taken before the move. It
    // stays valid as long as the shell keeps this backend, and the tests read windows, events and
    // requests through it.
    auto b = std::make_unique<HeadlessBackend>(shell, scale);
    backend = b.get();
    shell.set_backend(std::move(b));
    vxl::app::AppContext context;
    // This only declares main; no window exists until a test or a command opens one. The 860 × 340
    // given here is also not what open_main_window ends up with, since the remembered or default
    // preset decides the size.
    WindowConfig main;
    main.label = "main";
    main.title = "Vextrel";
    main.width = 860;
    main.height = 340;
    context.windows.push_back(main);
    vxl::app::wire_program(shell, std::move(context), {.store_folder = data.string()});
  }

  // Sends a command over the bridge as a page would, with the key and origin the shell was built
  // with. The caller is just a label: many tests speak for a window that was never opened.
  vxl::Result<vxl::Json> call(const std::string& label, const std::string& cmd, Json args = Json::object()) {
    std::optional<vxl::Result<vxl::Json>> answer;
    Json message{{"key", "secret"}, {"cmd", cmd}, {"args", args}};
    shell.bridge_message(label, "vxl://localhost/index.html", message.dump(),
                         [&](const vxl::Result<vxl::Json>& a) { answer = a; });
    // A command may answer from another thread or through the main queue, so the queue is drained
    // between short sleeps. After 3000 rounds, three seconds or more, the call gives up with "no
    // answer".
    for (int i = 0; i < 3000 && !answer; ++i) {
      shell.main_queue().drain();
      if (!answer) std::this_thread::sleep_for(1ms);
    }
    // Work queued behind the answer, such as events or window changes, is run too, so that a test
    // can check it right after the call.
    shell.main_queue().drain();
    return answer.value_or(std::unexpected(std::string("no answer")));
  }
  // A command that unexpectedly succeeds comes back as "answered …", so a comparison with the
  // expected refusal fails and shows what was answered.
  std::string refusal(const std::string& label, const std::string& cmd, Json args = Json::object()) {
    auto answer = call(label, cmd, std::move(args));
    return answer ? "answered " + answer->dump() : answer.error();
  }
  // A bare window with the default size and no role beyond its label. ASSERT_TRUE inside a helper
  // leaves only the helper, so the calling test would run on after a failure.
  void open(const std::string& label) {
    WindowConfig definition;
    definition.label = label;
    definition.title = label;
    ASSERT_TRUE(shell.windows().build(definition));
  }
  std::vector<HeadlessBackend::Delivered> events(std::string_view name) const {
    std::vector<HeadlessBackend::Delivered> out;
    for (const auto& d : backend->delivered())
      if (d.event == name) out.push_back(d);
    return out;
  }
  // Tests note the number of requests before an action and pass it here, which leaves the requests
  // that action caused, in order.
  std::vector<std::string> requests_since(std::size_t from) const {
    const auto& all = backend->requests();
    return {all.begin() + static_cast<long>(from), all.end()};
  }
  // Reports a resize as the platform would, in physical pixels: the logical size times the scale.
  // At scale 2, a logical 400 × 300 is sent as 800 × 600.
  void resize_main(double w, double h) {
    WindowEvent e{"main", WindowEventKind::Resized};
    e.size = {w * backend->scale_factor("main").value(), h * backend->scale_factor("main").value()};
    shell.window_event(e);
  }
};

const Json kNull = Json(nullptr);

}  // namespace

TEST(LogMirror, PublishOpenFollowAndForget) {
  Core core;
  // Publishing does not depend on the log window. The text is kept as revision 1 and no event is
  // sent; the window fetches it with log_snapshot once it opens.
  ASSERT_EQ(core.call("main", "publish_log_snapshot", {{"text", "first"}}).value(), kNull);
  EXPECT_TRUE(core.events("log://snapshot").empty());  // no log window yet

  ASSERT_EQ(core.call("main", "open_log_window", {{"title", "Log"}}).value(), kNull);
  const auto* log = core.backend->record("log");
  ASSERT_TRUE(log);
  EXPECT_EQ(log->title, "Log");
  EXPECT_EQ(log->size, (Size{640, 420}));
  EXPECT_EQ(log->min_size, (Size{320, 220}));
  EXPECT_TRUE(log->definition.center);
  EXPECT_EQ(core.call("log", "log_snapshot").value(), (Json{{"revision", 1}, {"text", "first"}}));

  // An empty text is a publication like any other.
  ASSERT_TRUE(core.call("main", "publish_log_snapshot", {{"text", ""}}));
  auto pushed = core.events("log://snapshot");
  // Exactly one event, because the first publication had no window to go to.
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].label, "log");
  EXPECT_EQ(pushed[0].payload, (Json{{"revision", 2}, {"text", ""}}));

  // A second open reuses the window: the new title is set first, then the window is restored,
  // shown and focused.
  auto from = core.backend->requests().size();
  ASSERT_TRUE(core.call("main", "open_log_window", {{"title", "Protokoll"}}));
  EXPECT_EQ(core.requests_since(from),
            (std::vector<std::string>{"set_title log", "unminimize log", "show log", "focus log"}));
  EXPECT_EQ(core.backend->record("log")->title, "Protokoll");

  ASSERT_TRUE(core.call("main", "publish_log_snapshot", {{"text", "last"}}));
  // Main has to exist as a window before it can be destroyed; the calls so far only used its
  // label.
  core.open("main");
  ASSERT_TRUE(core.shell.windows().destroy("main"));
  EXPECT_FALSE(core.shell.windows().exists("log"));
  // With main gone the log window closes and the text is dropped, but the revision stays at 3 and
  // does not start over.
  EXPECT_EQ(core.call("log", "log_snapshot").value(), (Json{{"revision", 3}, {"text", ""}}));
}

TEST(LogMirror, Refusals) {
  Core core;
  EXPECT_EQ(core.refusal("settings", "log_snapshot"), "Read the log from the log window");
  EXPECT_EQ(core.refusal("main", "log_snapshot"), "Read the log from the log window");
  EXPECT_EQ(core.refusal("log", "publish_log_snapshot", {{"text", "x"}}), "Only the converter can publish its log");
  EXPECT_EQ(core.refusal("settings", "open_log_window", {{"title", "x"}}), "Open the log from the converter");
  // Only the beginning is compared: rfind with position 0 returns 0 exactly when the text starts
  // with the pattern.
  EXPECT_EQ(core.refusal("main", "publish_log_snapshot", {{"text", 3}}).rfind("invalid args `text`", 0), 0u);
}

TEST(SettingsMirror, SnapshotsTitlesAndActions) {
  Core core;
  core.open("main");
  ASSERT_EQ(core.call("main", "open_settings_window").value(), kNull);
  const auto* settings = core.backend->record("settings");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->title, "Settings");
  EXPECT_EQ(settings->size, (Size{680, 740}));
  EXPECT_EQ(settings->min_size, (Size{400, 360}));
  // Before the first publication the mirror answers revision 0 with null data, which is a valid
  // answer and no error.
  EXPECT_EQ(core.call("settings", "settings_snapshot").value(), (Json{{"revision", 0}, {"data", nullptr}}));

  // The window title comes from the published data. A title of nothing but white space counts as
  // missing, including the ideographic space U+3000, while one with visible text keeps its outer
  // spaces. Data that is no object, or a title that is no string, falls back to "Settings" and is
  // still published.
  struct Title {
    Json data;
    std::string title;
  } titles[] = {
      {Json{{"windowTitle", "  Video  "}}, "  Video  "},
      {Json{{"windowTitle", " \u3000\t"}}, "Settings"},
      {Json{{"windowTitle", 7}}, "Settings"},
      {Json(12), "Settings"},
      {Json(nullptr), "Settings"},
      {Json{{"windowTitle", "Audio"}, {"rows", {1, 2}}}, "Audio"},
  };
  for (const auto& t : titles) {
    ASSERT_TRUE(core.call("main", "publish_settings_snapshot", {{"data", t.data}}));
    EXPECT_EQ(core.backend->record("settings")->title, t.title) << t.data.dump();
  }
  auto snapshots = core.events("settings://snapshot");
  // Six publications, six events: the settings window was open throughout, and even null data
  // counts as a revision.
  ASSERT_EQ(snapshots.size(), 6u);
  EXPECT_EQ(snapshots.back().payload["revision"], 6);
  EXPECT_EQ(core.call("settings", "settings_snapshot").value(),
            (Json{{"revision", 6}, {"data", {{"windowTitle", "Audio"}, {"rows", {1, 2}}}}}));

  // Written again in field order; unknown fields stay behind.
  ASSERT_TRUE(core.call("settings", "send_settings_action",
                        {{"action", {{"extra", 1}, {"kind", "clear"}, {"context", "video"}}}}));
  ASSERT_TRUE(core.call("settings", "send_settings_action",
                        {{"action", {{"value", {{"n", 1}}}, {"key", "c:v"}, {"kind", "setting"}, {"context", "c"}}}}));
  auto actions = core.events("settings://action");
  ASSERT_EQ(actions.size(), 2u);
  // Actions travel the other way from snapshots, from the settings window to main.
  EXPECT_EQ(actions[0].label, "main");
  // The texts are compared as dumped because the order of fields is part of what is checked. The
  // second action was sent as value, key, kind, context and arrives as context, kind, key, value.
  EXPECT_EQ(actions[0].payload.dump(), R"({"context":"video","kind":"clear"})");
  EXPECT_EQ(actions[1].payload.dump(), R"({"context":"c","kind":"setting","key":"c:v","value":{"n":1}})");

  auto from = core.backend->requests().size();
  ASSERT_TRUE(core.call("main", "open_settings_window"));
  EXPECT_EQ(core.requests_since(from),
            (std::vector<std::string>{"unminimize settings", "show settings", "focus settings"}));

  ASSERT_TRUE(core.shell.windows().destroy("main"));
  EXPECT_FALSE(core.shell.windows().exists("settings"));
  // As with the log, closing main drops the data and keeps the revision count.
  EXPECT_EQ(core.call("settings", "settings_snapshot").value(), (Json{{"revision", 6}, {"data", nullptr}}));
  // The action itself is well formed; it is refused because there is no main window left to
  // receive it.
  EXPECT_EQ(core.refusal("settings", "send_settings_action", {{"action", {{"context", "c"}, {"kind", "install"}}}}),
            "The converter is closed");
}

// What an action must carry depends on its kind: `setting` needs both a key and a value, and
// `arguments` takes a string as its value. `clear` and `install` get by with the context alone.
TEST(SettingsMirror, ActionBindingAndCallers) {
  Core core;
  core.open("main");
  struct Case {
    Json action;
    std::string reason;
  } cases[] = {
      {Json{{"kind", "install"}}, "missing field `context`"},
      {Json{{"context", "c"}, {"kind", "reset"}},
       "unknown variant `reset`, expected one of `setting`, `arguments`, `clear`, `install`"},
      {Json{{"context", "c"}, {"kind", "setting"}, {"value", 1}}, "missing field `key`"},
      {Json{{"context", "c"}, {"kind", "setting"}, {"key", "k"}}, "missing field `value`"},
      {Json{{"context", "c"}, {"kind", "arguments"}, {"value", 3}}, "invalid type: integer `3`, expected a string"},
  };
  // Here the whole message is compared, so the command name and the argument name in front of the
  // reason are fixed as well.
  for (const auto& c : cases)
    EXPECT_EQ(core.refusal("settings", "send_settings_action", {{"action", c.action}}),
              "invalid args `action` for command `send_settings_action`: " + c.reason)
        << c.action.dump();
  EXPECT_EQ(core.refusal("main", "send_settings_action", {{"action", {{"context", "c"}, {"kind", "clear"}}}}),
            "Edit settings from the settings window");
  EXPECT_EQ(core.refusal("log", "publish_settings_snapshot", {{"data", 1}}),
            "Only the converter can publish its settings");
  EXPECT_EQ(core.refusal("main", "settings_snapshot"), "Read settings from the settings window");
  EXPECT_EQ(core.refusal("settings", "open_settings_window"), "Open settings from the converter");
}

TEST(ToolSetup, OpeningFlagsAndCallers) {
  Core core;
  core.open("main");
  ASSERT_EQ(core.call("main", "open_tool_setup", {{"firstRun", true}, {"autoInstall", false}}).value(), kNull);
  const auto* setup = core.backend->record("tool-setup");
  ASSERT_TRUE(setup);
  // The flags reach the page only through its address. `complete` is not an argument of the
  // command: open_tool_setup gives false, and open_window_sizes below gives true.
  EXPECT_EQ(setup->definition.url, "index.html?firstRun=true&autoInstall=false&complete=false");
  EXPECT_EQ(setup->title, "Set up Vextrel");
  EXPECT_EQ(setup->size, (Size{720, 760}));
  EXPECT_EQ(setup->min_size, (Size{480, 560}));
  EXPECT_FALSE(setup->definition.maximizable);
  EXPECT_FALSE(core.backend->record("main")->visible);  // main steps aside

  // An existing window is only shown and focused; it keeps its address.
  auto from = core.backend->requests().size();
  ASSERT_TRUE(core.call("settings", "open_window_sizes"));
  EXPECT_EQ(core.requests_since(from), (std::vector<std::string>{"show tool-setup", "focus tool-setup"}));

  // Closing brings main back and tells it.
  ASSERT_TRUE(core.shell.windows().close("tool-setup"));
  // Part of what follows a close is queued, so the queue must run before main's state can be
  // checked.
  core.shell.main_queue().drain();
  EXPECT_TRUE(core.backend->record("main")->visible);
  EXPECT_TRUE(core.backend->record("main")->focused);
  EXPECT_EQ(core.events("tools://setup-closed").size(), 1u);

  ASSERT_TRUE(core.call("main", "open_window_sizes"));
  EXPECT_EQ(core.backend->record("tool-setup")->definition.url,
            "index.html?firstRun=true&autoInstall=false&complete=true");
  // The address says firstRun=true here as well, yet main stays visible: opening the window sizes
  // does not make it step aside.
  EXPECT_TRUE(core.backend->record("main")->visible);
  ASSERT_TRUE(core.shell.windows().destroy("tool-setup"));

  const std::string refused = "Open setup from the main window or a conversion prompt";
  EXPECT_EQ(core.refusal("quick", "open_tool_setup", {{"firstRun", true}, {"autoInstall", false}}), refused);
  // A worker is refused when it asks for autoInstall, and in the contract table further down also
  // when it asks for firstRun. With both flags off it is let through, as the last call of this
  // test shows.
  EXPECT_EQ(core.refusal("quick-job-x", "open_tool_setup", {{"firstRun", false}, {"autoInstall", true}}), refused);
  EXPECT_EQ(core.refusal("settings", "open_tool_setup", {{"firstRun", false}, {"autoInstall", false}}), refused);
  EXPECT_EQ(core.refusal("log", "open_window_sizes"), "Open window sizes from Settings");
  EXPECT_EQ(core.refusal("main", "open_tool_setup", {{"firstRun", true}}),
            "invalid args `autoInstall` for command `open_tool_setup`: command open_tool_setup missing required key "
            "autoInstall");
  // The worker needs a real window this time, since its visibility is checked afterwards.
  core.open("quick-job-x");
  ASSERT_TRUE(core.call("quick-job-x", "open_tool_setup", {{"firstRun", false}, {"autoInstall", false}}));
  EXPECT_TRUE(core.backend->record("quick-job-x")->visible);  // a worker is never hidden
}

TEST(ToolSetup, FinishingWhileInstallingAndAfter) {
  Core core;
  // The test reaches into the state the installer shares with the commands and sets `running`
  // itself, so no tool is really installed. The lock is a temporary that ends with its statement;
  // the commands called next can take it again.
  auto& tools = core.shell.state<vxl::tool_install::ToolState>();
  core.open("tool-setup");
  (*tools.install.lock())->running = true;
  EXPECT_EQ(core.refusal("tool-setup", "finish_tool_setup", {{"closeApp", false}}),
            "Wait for the installation to finish or cancel it first");
  EXPECT_EQ(core.refusal("tool-setup", "preview_setup_window", {{"preset", "square"}}),
            "Wait for the installation to finish first");
  // A close while tools install keeps the window and asks the install to stop.
  ASSERT_TRUE(core.shell.windows().close("tool-setup"));
  EXPECT_TRUE(core.shell.windows().exists("tool-setup"));
  EXPECT_TRUE(tools.cancel.load());
  // Neither the refused finish nor the refused close may record the setup as seen.
  EXPECT_FALSE(fs::exists(core.data / "settings.json"));
  (*tools.install.lock())->running = false;

  // closeApp may be left out: the caller hears of the wrong window and not of a missing argument.
  EXPECT_EQ(core.refusal("main", "finish_tool_setup"), "Finish setup from the setup window");
  // `square-wide` is a known preset and passes the binding, but setup does not offer it. `huge` is
  // no preset at all and already fails as an argument.
  EXPECT_EQ(core.refusal("tool-setup", "preview_setup_window", {{"preset", "square-wide"}}),
            "Unknown setup window size");
  EXPECT_EQ(core.refusal("tool-setup", "preview_setup_window", {{"preset", "huge"}}).rfind("invalid args `preset`", 0),
            0u);

  // Without main: finishing builds it at its remembered size, then closes the setup. A process
  // that ran for right-click work only is no longer a background one once main is open.
  // Set as a right-click launch sets it, without starting an idle watch in this test.
  *vxl::quick::hold(vxl::quick::quick_state(core.shell).background_mode) = true;
  // A null closeApp counts as not given, so the program goes on with main instead of ending.
  ASSERT_EQ(core.call("tool-setup", "finish_tool_setup", {{"closeApp", nullptr}}).value(), kNull);
  EXPECT_FALSE(vxl::quick::is_background_mode(core.shell));
  EXPECT_TRUE(core.shell.windows().exists("main"));
  // Nothing was stored before, so main gets the default preset of 500 × 500 and not the 860 × 340
  // of its definition.
  EXPECT_EQ(core.backend->record("main")->size, (Size{500, 500}));
  EXPECT_FALSE(core.shell.windows().exists("tool-setup"));
  EXPECT_EQ(read_json(core.data / "settings.json")["tool_setup_seen"], (Json{{"value", true}}));
}

// Ending the program must not lose the flag: setup is recorded as seen although the windows are
// gone and the shell has an exit code. The answer to the call is left unchecked, as the caller's
// window closes along with the rest.
TEST(ToolSetup, FinishingWithCloseAppExits) {
  Core core;
  core.open("main");
  core.open("tool-setup");
  (void)core.call("tool-setup", "finish_tool_setup", {{"closeApp", true}});
  core.shell.main_queue().drain();
  EXPECT_EQ(core.shell.exit_code(), 0);
  EXPECT_TRUE(core.shell.windows().labels().empty());
  EXPECT_EQ(read_json(core.data / "settings.json")["tool_setup_seen"], (Json{{"value", true}}));
}

TEST(ToolSetup, PreviewAppliesThePresetToMain) {
  Core core;
  core.open("tool-setup");
  ASSERT_EQ(core.call("tool-setup", "preview_setup_window", {{"preset", "square"}}).value(), kNull);
  // Main did not exist, so the preview built it and then gave it the chosen preset.
  EXPECT_EQ(core.backend->record("main")->size, (Size{720, 720}));
  EXPECT_EQ(read_json(core.data / "window-state.json")["preset"], "square");  // saved at once
  auto& requests = core.backend->requests();
  ASSERT_GE(requests.size(), 2u);
  // The order of the last two requests counts: main is shown first and setup focused after it, so
  // the user can go on choosing with setup in front.
  EXPECT_EQ(requests[requests.size() - 2], "show main");
  EXPECT_EQ(requests.back(), "focus tool-setup");
  // The headless monitor (1920 × 1040, no frames) has room for both side by side.
  EXPECT_EQ(core.backend->record("tool-setup")->size, (Size{560, 760}));
  // That is 308. Main starts at 308 + 560 + 24 = 892, which the check writes as left + 584. The
  // heights are centred separately: (1040 − 760) / 2 = 140 and (1040 − 720) / 2 = 160.
  double left = (1920 - 560 - 720 - 24) * 0.5;
  EXPECT_EQ(core.backend->record("tool-setup")->position, (Position{left, 140}));
  EXPECT_EQ(core.backend->record("main")->position, (Position{left + 584, 160}));
}

TEST(UtilityFit, CommandResizesAndCentresTheCaller) {
  Core core;
  core.open("update");  // 800 × 600 on the headless monitor
  auto from = core.backend->requests().size();
  ASSERT_EQ(core.call("update", "fit_utility_window", {{"height", 300}}).value(), kNull);
  // The requested 300 is raised to the 460 that holds for "update"; the width is left alone.
  // Centring comes after the resize because it depends on the new height.
  EXPECT_EQ(core.backend->record("update")->size, (Size{800, 460}));
  EXPECT_EQ(core.requests_since(from), (std::vector<std::string>{"set_size update", "center update"}));
  from = core.backend->requests().size();
  // The window is 460 high now and 460.6 is less than a pixel away. Without this band a page that
  // reports its height after each resize could keep the window moving.
  ASSERT_TRUE(core.call("update", "fit_utility_window", {{"height", 460.6}}));
  EXPECT_EQ(core.requests_since(from).size(), 0u);  // within the dead band
  EXPECT_EQ(core.refusal("update", "fit_utility_window", {{"height", -1}}), "Invalid window height");
  for (const char* label : {"log", "settings", "tool-setup", "main"})
    EXPECT_EQ(core.refusal(label, "fit_utility_window", {{"height", 400}}),
              "Only utility windows can fit their content");
  // This command does not share the rule just checked: the log window may call it.
  EXPECT_EQ(core.call("log", "open_notification_settings").value(), kNull);
}

TEST(MainPreset, RestoredFittedAndRecordedAfterAQuarterSecond) {
  {
    // Each block is a start of its own, with a fresh shell and a fresh folder; leaving the block
    // ends that program.
    Core core;
    ASSERT_TRUE(vxl::window_preferences::open_main_window(core.shell));
    EXPECT_EQ(core.backend->record("main")->size, (Size{500, 500}));  // nothing stored yet
    EXPECT_EQ(core.backend->record("main")->title, "Vextrel");

    // Taken from the file clock, so that it can be compared with the write time of the file
    // further down.
    auto resized = fs::file_time_type::clock::now();
    // 800 × 620 is no preset's exact size; the nearest one is square-wide at 800 × 640, and only
    // its name is stored.
    core.resize_main(800, 620);
    Json stored;
    // The wait ends with the first readable object. The minute is a limit for slow machines, not
    // an expected duration.
    while (fs::file_time_type::clock::now() - resized < 60s) {
      stored = read_json(core.data / "window-state.json");
      if (stored.is_object()) break;
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(stored, (Json{{"preset", "square-wide"}}));
    // The file's own time tells when it was written, however busy the machine (the file
    // system's clock has a coarse grain, hence the margin).
    EXPECT_GE(fs::last_write_time(core.data / "window-state.json") - resized, 240ms);  // not before the delay

    // The same preset again, and sizes of a maximised or hidden window, write nothing.
    fs::remove(core.data / "window-state.json");
    // 810 × 630 still belongs to square-wide, which is already recorded, so the removed file must
    // not come back.
    core.resize_main(810, 630);
    ASSERT_TRUE(core.shell.windows().maximize("main"));
    // 360 × 540 is far from square-wide and would be recorded for a normal window. The maximised
    // state alone keeps it out here, and after unmaximize the hidden state alone does.
    core.resize_main(360, 540);
    ASSERT_TRUE(core.shell.windows().unmaximize("main"));
    ASSERT_TRUE(core.shell.windows().hide("main"));
    core.resize_main(360, 540);
    // Longer than the quarter second of the delay, so a save that had been scheduled by mistake
    // would have shown up by now.
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(fs::exists(core.data / "window-state.json"));
  }
  {
    Core core(2.0);  // a later start on a screen with scale 2 still gets logical 720 × 720
    // The file is planted after the program is wired and before main opens, which works because
    // the preset is read when the window is opened.
    fs::create_directories(core.data);
    std::ofstream(core.data / "window-state.json") << R"({"preset":"square"})";
    ASSERT_TRUE(vxl::window_preferences::open_main_window(core.shell));
    EXPECT_EQ(core.backend->record("main")->size, (Size{720, 720}));
    // A second open only brings it forward.
    auto from = core.backend->requests().size();
    ASSERT_TRUE(vxl::window_preferences::open_main_window(core.shell));
    EXPECT_EQ(core.requests_since(from), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
  }
  {
    Core core;
    fs::create_directories(core.data);
    // A name that is no preset is treated like a missing file: main opens at the default size
    // instead of failing.
    std::ofstream(core.data / "window-state.json") << R"({"preset":"enormous"})";
    ASSERT_TRUE(vxl::window_preferences::open_main_window(core.shell));
    EXPECT_EQ(core.backend->record("main")->size, (Size{500, 500}));
  }
}

TEST(SingleInstance, WireFormKeepsEveryByte) {
  // The values are picked to break a form based on separators or plain ASCII: bars in a path and
  // in the folder, letters beyond ASCII and an empty last argument, which must not be dropped.
  Launch launch{{"/opt/vextrel", "--vxl-open", "--", "/tmp/a|b.wav", "/tmp/Ünïcødé 名前.mp3", ""}, "/home/u|x"};
  auto back = SingleInstance::decode(SingleInstance::encode(launch));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, launch.args);
  EXPECT_EQ(back->cwd, launch.cwd);
  // The byte FF cannot occur in UTF-8. The literal is split because `b` is a hex digit and would
  // otherwise become part of the escape.
  auto bad = SingleInstance::decode(SingleInstance::encode({{"a\xff"
                                                             "b"},
                                                            "/"}));
  ASSERT_TRUE(bad);
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The rest of the argument
  // stays as it was.
  EXPECT_EQ(bad->args[0],
            "a\xef\xbf\xbd"
            "b");  // replaced, not refused
  EXPECT_FALSE(SingleInstance::decode("hello"));
  // A message cut short is refused as a whole; no partial launch comes out.
  EXPECT_FALSE(SingleInstance::decode(SingleInstance::encode(launch).substr(0, 20)));
}

TEST(SingleInstance, LaterStartHandsOverAndEnds) {
  Scratch scratch;
  SingleInstance::Options options{.folder = (scratch.root / "run").string(), .connect_retry = 300ms};
  auto first = SingleInstance::claim(options, {{"first"}, "/"});
  ASSERT_TRUE(first);
  // A claim ends in one of several alternatives. Holding a SingleInstance means that this process
  // is the one instance, for as long as the object lives.
  auto* owner = std::get_if<std::unique_ptr<SingleInstance>>(&*first);
  ASSERT_TRUE(owner);
  // The folder is made by the claim and open to its owner alone, which keeps other users from the
  // socket.
  EXPECT_EQ(fs::status(options.folder).permissions() & fs::perms::all, fs::perms::owner_all);
  std::vector<Launch> received;
  (*owner)->listen([&](Launch l) { received.push_back(std::move(l)); });

  Launch later{{"/opt/vextrel", "/tmp/x|y", "é"}, "/work"};
  std::optional<vxl::Result<SingleInstance::Claim>> second;
  // The later start waits for an answer that this thread's main loop has to give, so it needs a
  // thread of its own. Calling it here would block the loop it waits for.
  std::thread client([&] { second = SingleInstance::claim(options, later); });
  // The iterations do not block, so the loop can stop as soon as the launch has arrived. The
  // listener runs inside them, which is why `received` needs no lock.
  for (int i = 0; i < 5000 && received.empty(); ++i) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  client.join();
  // `second` is written by the other thread and may only be read after the join.
  ASSERT_TRUE(second && *second);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(**second));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, later.args);
  EXPECT_EQ(received[0].cwd, "/work");

  // The instance ends: its socket goes, the lock is free, and the next start takes over.
  first->emplace<HandedOver>();
  // Putting another alternative into the variant destroyed the SingleInstance, so `owner` must not
  // be used from here on.
  EXPECT_FALSE(fs::exists(options.folder + "/instance.sock"));
  auto next = SingleInstance::claim(options, later);
  ASSERT_TRUE(next);
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(*next));
}

// Where a body used to bind its arguments before looking at its caller, the declared window
// rule still comes after them: a wrong window with a bad argument hears of the argument.
TEST(CommandContract, RefusalOrderAsTheCallerSeesIt) {
  // No window is opened: the checks look at the label, and none of these calls gets as far as a
  // window.
  Core core;
  struct Case {
    const char* label;
    const char* command;
    Json args;
    const char* starts;
  } cases[] = {
      {"log", "publish_log_snapshot", Json::object(), "invalid args `text`"},
      {"settings", "open_log_window", {{"title", 1}}, "invalid args `title`"},
      {"log", "publish_settings_snapshot", Json::object(), "invalid args `data`"},
      {"main", "send_settings_action", Json::object(), "invalid args `action`"},
      {"log", "open_tool_setup", {{"firstRun", false}}, "invalid args `autoInstall`"},
      {"main", "finish_tool_setup", {{"closeApp", "yes"}}, "invalid args `closeApp`"},
      {"main", "preview_setup_window", {{"preset", "huge"}}, "invalid args `preset`"},
      {"log", "fit_utility_window", Json::object(), "invalid args `height`"},
      // Rules without arguments to bind, and a worker asking for the first-run setup.
      {"main", "log_snapshot", {{"text", 1}}, "Read the log from the log window"},
      {"log", "open_window_sizes", Json::object(), "Open window sizes from Settings"},
      {"quick-job-1",
       "open_tool_setup",
       {{"firstRun", true}, {"autoInstall", false}},
       "Open setup from the main window or a conversion prompt"},
      {"log",
       "open_tool_setup",
       {{"firstRun", false}, {"autoInstall", false}},
       "Open setup from the main window or a conversion prompt"},
  };
  for (const auto& c : cases) {
    auto refusal = core.refusal(c.label, c.command, c.args);
    // Only the start is compared; what follows the argument's name is the binder's own wording.
    EXPECT_TRUE(refusal.starts_with(c.starts)) << c.label << " " << c.command << ": " << refusal;
  }
  // Test-only commands are declared in this build, and absent without --automation.
  EXPECT_EQ(core.refusal("main", "test_open_window", {{"label", "x"}}), "Command test_open_window not found");
}

TEST(CommandContract, ManifestDescribesTheProgramsTable) {
  auto manifest = describe_commands(vxl::app::command_table());
  const auto& commands = manifest.at("commands");
  // Equal counts show that no command of the table is left out of the manifest or listed twice.
  ASSERT_EQ(commands.size(), vxl::app::command_table().names().size());
  std::vector<std::string> names;
  for (const auto& command : commands) names.push_back(command.at("name").get<std::string>());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // An unknown name gives null, and at() on null throws, so a renamed command fails the test
  // instead of passing unnoticed.
  auto entry = [&](std::string_view name) {
    for (const auto& command : commands)
      if (command.at("name") == name) return command;
    return Json();
  };
  // `mode`, `windows` and `testHook` are part of the comparison, so a change to any of them in the
  // declaration has to be repeated here.
  EXPECT_EQ(entry("send_settings_action"), Json::parse(R"({"name":"send_settings_action","mode":"sync",
    "windows":["settings"],"args":[{"key":"action","kind":"SettingsAction","optional":false}],"testHook":false})"));
  EXPECT_EQ(entry("call_local_tool").at("args").size(), 5u);
  // Null means that the command declares no window rule, which is different from a list of
  // windows.
  EXPECT_EQ(entry("call_local_tool").at("windows"), Json(nullptr));
#if VXL_TEST_HOOKS
  EXPECT_EQ(entry("test_drop_paths").at("testHook"), true);
#endif
}

namespace {

// Claims as a later start on another thread while this one runs the instance's main loop.
SingleInstance::Claim claim_as_later_start(const SingleInstance::Options& options, const Launch& launch) {
  std::optional<vxl::Result<SingleInstance::Claim>> claim;
  // Setting the flag after `claim` publishes the result to this thread; the loop has no limit of
  // its own and relies on the claim's timeouts.
  std::atomic<bool> done = false;
  std::thread client([&] {
    claim = SingleInstance::claim(options, launch);
    done = true;
  });
  while (!done) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  client.join();
  EXPECT_TRUE(*claim) << claim->error();
  return std::move(claim->value());
}

}  // namespace

// No XDG_RUNTIME_DIR and a long TMPDIR put the folder beyond a socket address's 107 bytes;
// every start used to run as an instance of its own.
TEST(SingleInstance, AFolderLongerThanASocketAddressStillHoldsOneInstance) {
  Scratch scratch;
  auto folder = scratch.root / std::string(90, 't') / "vextrel-0" / std::string(60, 'r');
  SingleInstance::Options options{.folder = folder.string(), .connect_retry = 300ms};
  // Guards the premise: if the path fitted into sun_path the test would prove nothing. The sizeof
  // of the literal includes its closing zero byte, which needs room as well.
  ASSERT_GT(options.folder.size() + sizeof "/instance.sock", sizeof(sockaddr_un{}.sun_path));
  auto first = SingleInstance::claim(options, {{"first"}, "/"});
  ASSERT_TRUE(first) << first.error();
  auto* owner = std::get_if<std::unique_ptr<SingleInstance>>(&*first);
  ASSERT_TRUE(owner);
  // Whatever is done to bind the long path, the instance reports the full one, and the socket is
  // found there.
  EXPECT_EQ((*owner)->socket_path(), options.folder + "/instance.sock");
  EXPECT_TRUE(fs::is_socket(options.folder + "/instance.sock"));
  std::vector<Launch> received;
  (*owner)->listen([&](Launch l) { received.push_back(std::move(l)); });

  // The later start knows only the folder, so reaching the first one shows that both sides get
  // around the limit in the same way.
  auto second = claim_as_later_start(options, {{"/opt/vextrel", "/tmp/a.wav"}, "/work"});
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"/opt/vextrel", "/tmp/a.wav"}));
  first->emplace<HandedOver>();
  EXPECT_FALSE(fs::exists(options.folder + "/instance.sock"));
}

// While the lock is held a later start never runs as a second instance: a launch too large to
// hand over, or an instance that does not answer, ends the start with a sentence.
TEST(SingleInstance, ALaterStartThatCannotHandOverIsRefused) {
  Scratch scratch;
  SingleInstance::Options options{.folder = (scratch.root / "run").string(), .connect_retry = 300ms};
  auto first = SingleInstance::claim(options, {{"first"}, "/"});
  ASSERT_TRUE(first);
  auto* owner = std::get_if<std::unique_ptr<SingleInstance>>(&*first);
  ASSERT_TRUE(owner);
  std::vector<Launch> received;
  (*owner)->listen([&](Launch l) { received.push_back(std::move(l)); });

  // The one argument fills the limit by itself. The other 33 bytes in the message are 12 for the
  // program's path, 5 for the folder and 16 for the framing.
  Launch huge{{"/opt/vextrel", std::string(kMaxLaunchBytes, 'a')}, "/work"};
  auto refused = claim_as_later_start(options, huge);
  ASSERT_TRUE(std::holds_alternative<Refused>(refused));
  EXPECT_EQ(std::get<Refused>(refused).reason,
            "the arguments are too long to hand over to the running Vextrel (4194337 bytes; at most 4194304)");
  // The launch is refused before anything is handed over, so the running instance does not see a
  // shortened one.
  EXPECT_TRUE(received.empty());

  // The socket is gone, but the lock still holds: no answer, and still no second instance.
  fs::remove(options.folder + "/instance.sock");
  // The later start tries to connect for the 300 ms of connect_retry and then gives up. The lock
  // decides whether another instance runs; the socket is only the way to reach it.
  auto unanswered = claim_as_later_start(options, {{"/opt/vextrel"}, "/work"});
  ASSERT_TRUE(std::holds_alternative<Refused>(unanswered));
  EXPECT_EQ(std::get<Refused>(unanswered).reason,
            "the running Vextrel does not answer on " + options.folder + "/instance.sock");
}

// An instance answers from its event loop. One that has only just started is waited for beyond
// the answer time (on a busy machine its loop can be long in coming); one that has listened for
// long and does not answer hangs, and the later start ends unconfirmed.
TEST(SingleInstance, AnInstanceStillStartingIsWaitedForAndAHungOneIsNot) {
  Scratch scratch;
  // The answer time is made short and the grace for a young instance long, so the two waits cannot
  // be confused: 200 ms against ten minutes.
  SingleInstance::Options options{
      .folder = (scratch.root / "run").string(), .connect_retry = 300ms, .answer_timeout = 200ms, .start_grace = 10min};
  auto first = SingleInstance::claim(options, {{"first"}, "/"});
  ASSERT_TRUE(first);
  auto* owner = std::get_if<std::unique_ptr<SingleInstance>>(&*first);
  ASSERT_TRUE(owner);
  std::vector<Launch> received;
  (*owner)->listen([&](Launch l) { received.push_back(std::move(l)); });

  // The loop runs only after five answer times have passed: the launch is still confirmed.
  std::optional<vxl::Result<SingleInstance::Claim>> young;
  std::thread client([&] { young = SingleInstance::claim(options, {{"/opt/vextrel", "/tmp/a.wav"}, "/work"}); });
  // Nobody runs the main loop during this second, so the client is past its answer time of 200 ms
  // and waits only because the instance is young.
  std::this_thread::sleep_for(1s);
  while (received.empty()) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  client.join();
  ASSERT_TRUE(young && *young);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(**young));

  // The same instance an hour later, its loop never running again.
  const auto socket = options.folder + "/instance.sock";
  // The instance's age is taken from the time of its socket file. Setting it back by an hour puts
  // it beyond the ten minutes of grace without waiting.
  fs::last_write_time(socket, fs::file_time_type::clock::now() - 1h);
  // Called on this thread on purpose: while it waits, the main loop cannot run, which makes the
  // instance look hung.
  auto hung = SingleInstance::claim(options, {{"/opt/vextrel"}, "/work"});
  ASSERT_TRUE(hung);
  // Unconfirmed is kept apart from Refused: the socket was there to take the connection, but no
  // answer came to say whether the launch was accepted.
  EXPECT_TRUE(std::holds_alternative<Unconfirmed>(*hung));
  EXPECT_EQ(received.size(), 1u);
}
