// The key-value stores: one copy per file shared by native code and every window, change
// events, saving (explicit, debounced, at exit) and saves interrupted by a kill.
#include <signal.h>
#include <sys/wait.h>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <sys/stat.h>

#include <functional>
#include <random>

#include "child_test_support.hpp"
#include "components_fixture.hpp"
#include "shell/components/store.hpp"
#include "shell/log.hpp"

using namespace vxl::shell;
using vxl::Json;

namespace {

Json read_json(const fs::path& path) {
  std::ifstream in(path);
  return Json::parse(in, nullptr, false);
}

}  // namespace

TEST(Store, NativeAndPageWritesShareOneCopyAndSurviveAReload) {
  Scratch scratch;
  auto folder = scratch.root / "data";
  {
    Components c(folder);
    auto& stores = c.shell.state<Stores>();
    auto settings = stores.open("settings.json").value();
    settings->set("tool_setup_seen", Json{{"value", true}});

    // The page opens the same file and gets the same store.
    auto rid = c.call("main", "plugin:store|load", {{"path", "settings.json"}, {"options", {{"autoSave", false}}}});
    ASSERT_TRUE(rid) << rid.error();
    EXPECT_EQ(*rid, Json(settings->rid()));
    EXPECT_EQ(c.call("log", "plugin:store|get_store", {{"path", "settings.json"}}).value(), *rid);
    EXPECT_EQ(c.call("main", "plugin:store|get", {{"rid", *rid}, {"key", "tool_setup_seen"}}).value(),
              (Json{{"exists", true}, {"value", {{"value", true}}}}));
    ASSERT_TRUE(c.call("main", "plugin:store|set", {{"rid", *rid}, {"key", "theme"}, {"value", {{"value", "dark"}}}}));
    // Saving through the page writes the native key too: there is only one copy.
    ASSERT_TRUE(c.call("main", "plugin:store|save", {{"rid", *rid}}));
    EXPECT_EQ(settings->get("theme"), Json({{"value", "dark"}}));
  }
  // A new process: both values come back from the file.
  Stores reloaded(folder.string(), nullptr);
  auto settings = reloaded.open("settings.json").value();
  EXPECT_EQ(settings->get("tool_setup_seen"), Json({{"value", true}}));
  EXPECT_EQ(settings->get("theme"), Json({{"value", "dark"}}));
  EXPECT_EQ(settings->keys(), (std::vector<std::string>{"theme", "tool_setup_seen"}));
}

TEST(Store, EveryChangeReachesEveryWindowAsTheChangeEvent) {
  Components c;
  auto rid =
      c.call("main", "plugin:store|load",
             {{"path", "language.json"}, {"options", {{"autoSave", false}, {"defaults", {{"preference", "system"}}}}}})
          .value();
  auto store = c.shell.state<Stores>().find("language.json");
  ASSERT_TRUE(store);
  store->set("preference", "de");  // native
  ASSERT_TRUE(c.call("settings", "plugin:store|set", {{"rid", rid}, {"key", "extra"}, {"value", 1}}));
  EXPECT_EQ(c.call("main", "plugin:store|delete", {{"rid", rid}, {"key", "extra"}}).value(), Json(true));
  // Deleting what is not there changes nothing and sends nothing.
  EXPECT_EQ(c.call("main", "plugin:store|delete", {{"rid", rid}, {"key", "extra"}}).value(), Json(false));
  ASSERT_TRUE(c.call("main", "plugin:store|reset", {{"rid", rid}}));

  auto expected = std::vector<Json>{
      {{"resource", rid}, {"key", "preference"}, {"exists", true}, {"value", "de"}},
      {{"resource", rid}, {"key", "extra"}, {"exists", true}, {"value", 1}},
      {{"resource", rid}, {"key", "extra"}, {"exists", false}, {"value", nullptr}},
      {{"resource", rid}, {"key", "preference"}, {"exists", true}, {"value", "system"}},
  };
  for (const char* label : {"main", "log", "settings"}) EXPECT_EQ(c.events(label, "store://change"), expected) << label;

  EXPECT_EQ(c.call("main", "plugin:store|entries", {{"rid", rid}}).value(),
            Json::parse(R"([["preference","system"]])"));
  EXPECT_EQ(c.call("main", "plugin:store|length", {{"rid", rid}}).value(), Json(1));
  ASSERT_TRUE(c.call("main", "plugin:store|clear", {{"rid", rid}}));
  EXPECT_EQ(c.call("main", "plugin:store|keys", {{"rid", rid}}).value(), Json::array());
  EXPECT_EQ(c.call("main", "plugin:store|get", {{"rid", rid}, {"key", "preference"}}).value(),
            (Json{{"exists", false}, {"value", nullptr}}));
}

TEST(Store, RefusesNamesOutsideTheFolderAndUnknownResources) {
  Components c;
  for (const char* path : {"../escape.json", "/etc/passwd", "a//b.json", "./x.json", "", "dir/../../x.json"})
    EXPECT_EQ(c.call("main", "plugin:store|load", {{"path", path}}).error(), std::string("invalid store path ") + path);
  EXPECT_EQ(c.call("main", "plugin:store|get", {{"rid", 999}, {"key", "k"}}).error(), "Unknown store resource 999");
  EXPECT_EQ(c.call("main", "plugin:store|get", {{"rid", "1"}, {"key", "k"}}).error(),
            "invalid args `rid` for command `plugin:store|get`: invalid type: string \"1\", expected u64");
  EXPECT_FALSE(fs::exists(c.scratch.root / "escape.json"));
  // A path no file can have is refused with a sentence of bounded size, also at 10 MB (which
  // used to be echoed back whole) and for a single name beyond 255 bytes.
  for (std::size_t size : {std::size_t(4096), std::size_t(10) << 20}) {
    auto refused = c.call("main", "plugin:store|load", {{"path", std::string(size, 'p')}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("invalid store path (path too long: ")) << refused.error().substr(0, 80);
    EXPECT_LT(refused.error().size(), 200u);
  }
  EXPECT_TRUE(c.call("main", "plugin:store|load", {{"path", "d/" + std::string(256, 'n')}})
                  .error()
                  .starts_with("invalid store path (name too long in path: 256 bytes"));
}

TEST(Store, AutomaticSavesAreDebouncedAndPendingOnesAreWrittenAtExit) {
  Components c;
  auto quick = c.call("main", "plugin:store|load", {{"path", "quick.json"}, {"options", {{"autoSave", 20}}}}).value();
  auto slow = c.call("main", "plugin:store|load", {{"path", "slow.json"}, {"options", {{"autoSave", 600000}}}}).value();
  auto manual =
      c.call("main", "plugin:store|load", {{"path", "manual.json"}, {"options", {{"autoSave", false}}}}).value();
  for (auto rid : {quick, slow, manual})
    ASSERT_TRUE(c.call("main", "plugin:store|set", {{"rid", rid}, {"key", "k"}, {"value", 7}}));

  for (int i = 0; i < 500 && !fs::exists(c.store_folder / "quick.json"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_json(c.store_folder / "quick.json"), (Json{{"k", 7}}));
  EXPECT_FALSE(fs::exists(c.store_folder / "slow.json"));

  c.shell.exit(0);  // the exit path flushes what waits for its automatic save
  EXPECT_EQ(read_json(c.store_folder / "slow.json"), (Json{{"k", 7}}));
  // A store without automatic saving keeps unsaved changes out of the file, as the page chose.
  EXPECT_FALSE(fs::exists(c.store_folder / "manual.json"));
}

TEST(Store, UnreadableFileIsKeptAsideAndTheStoreStartsFromItsDefaults) {
  Scratch scratch;
  std::ofstream(scratch.root / "settings.json") << "{\"theme\": {\"value\": \"dark\"";  // cut short
  std::ofstream(scratch.root / "fresh.json") << R"({"old": 1})";
  Stores stores(scratch.root.string(), nullptr);
  StoreOptions options;
  options.defaults = Json{{"theme", {{"value", "light"}}}};
  auto store = stores.open("settings.json", options).value();
  EXPECT_EQ(store->get("theme"), Json({{"value", "light"}}));
  EXPECT_EQ(read_json(scratch.root / "settings.json.corrupt").is_discarded(), true);
  EXPECT_TRUE(fs::exists(scratch.root / "settings.json.corrupt"));

  StoreOptions fresh;
  fresh.create_new = true;
  EXPECT_EQ(stores.open("fresh.json", fresh).value()->length(), 0u);
  // A later open shares the first one's store, whatever it asks for.
  EXPECT_EQ(stores.open("settings.json").value().get(), store.get());
}

// A file nested 100,000 deep used to end the process at every start, while its values were
// copied into the store.
TEST(Store, DeeplyNestedFileIsKeptAsideLikeAnUnreadableOne) {
  Scratch scratch;
  const std::string nested = "{\"theme\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  std::ofstream(scratch.root / "window-state.json") << nested;
  Stores stores(scratch.root.string(), nullptr);
  StoreOptions options;
  options.defaults = Json{{"theme", "light"}};
  auto store = stores.open("window-state.json", options).value();
  EXPECT_EQ(store->get("theme"), Json("light"));
  EXPECT_FALSE(fs::exists(scratch.root / "window-state.json"));
  std::ifstream kept(scratch.root / "window-state.json.corrupt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), nested);
}

// A file of 100,000 keys took 25 s to read at every start; it is set aside at once, so the
// next start reads the defaults' file.
TEST(Store, AFileOfTooManyKeysIsKeptAsideAtOnce) {
  Scratch scratch;
  std::string many = "{";
  for (int i = 0; i < 100000; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  std::ofstream(scratch.root / "settings.json") << many << "}";
  Stores stores(scratch.root.string(), nullptr);
  auto started = std::chrono::steady_clock::now();
  auto store = stores.open("settings.json").value();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(store->length(), 0u);
  EXPECT_TRUE(fs::exists(scratch.root / "settings.json.corrupt"));
}

// A child saves in a loop, each save a different large value; it is killed at random moments.
// Every time, the file holds one complete save: the previous one or the next.
TEST(Store, ASaveInterruptedByAKillLeavesTheOldOrTheNewFile) {
  // Large enough that writing one takes a while, so kills land inside writes.
  constexpr std::size_t kFill = 1 << 20;
  Scratch scratch;
  auto file = scratch.root / "settings.json";
  {
    Stores stores(scratch.root.string(), nullptr);
    auto store = stores.open("settings.json").value();
    store->set("n", 0);
    store->set("fill", std::string(kFill, 'a'));
    ASSERT_TRUE(store->save());
  }
  // The child tells when saving starts and when each save has ended. The first save shows how
  // long one takes on this machine; each trial then kills at a random moment of its own slice of
  // the next save and a quarter beyond, so the kills cover a whole save evenly: the value being
  // written out, the file being written, flushed and renamed.
  constexpr int kTrials = 40;
  std::mt19937 random(12345);
  for (int trial = 0; trial < kTrials; ++trial) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Stores stores(scratch.root.string(), nullptr);
      auto store = stores.open("settings.json").value();
      (void)!::write(ready[1], "r", 1);
      for (std::int64_t n = store->get("n").value_or(0).get<std::int64_t>() + 1;; ++n) {
        store->set("n", n);
        store->set("fill", std::string(kFill + (n % 7) * 1000, static_cast<char>('a' + n % 26)));
        (void)store->save();
        (void)!::write(ready[1], "s", 1);
      }
    }
    char byte;
    ::close(ready[1]);
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const auto span =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    const std::int64_t window = span + span / 4 + 1;
    const std::int64_t moment = (window * trial + static_cast<std::int64_t>(random() % window)) / kTrials;
    std::this_thread::sleep_for(std::chrono::microseconds(moment));
    ::kill(child, SIGKILL);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    Json saved = read_json(file);
    ASSERT_TRUE(saved.is_object()) << "trial " << trial << ": the file is not one complete save";
    auto n = saved.at("n").get<std::int64_t>();
    auto fill = saved.at("fill").get<std::string>();
    EXPECT_EQ(fill.size(), kFill + (n == 0 ? 0 : (n % 7) * 1000)) << "trial " << trial;
    EXPECT_EQ(fill.find_first_not_of(static_cast<char>('a' + n % 26)), std::string::npos) << "trial " << trial;
  }
}

// Whatever lies in a store file's place (a folder, a FIFO) is moved aside like a damaged file,
// without waiting on the FIFO, and settings can be saved again.
TEST(Store, SomethingOtherThanAFileInItsPlaceIsSetAsideAndSavesWork) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    fs::file_type kept;
  };
  std::vector<Case> cases{
      {"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, fs::file_type::directory},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo},
  };
  for (const auto& c : cases) {
    Scratch scratch;
    c.make(scratch.root / "settings.json");
    Stores stores(scratch.root.string(), nullptr);
    auto store = stores.open("settings.json");
    ASSERT_TRUE(store) << c.what << ": " << store.error();
    (*store)->set("theme", Json{{"value", "dark"}});
    auto saved = (*store)->save();
    ASSERT_TRUE(saved) << c.what << ": " << saved.error();
    EXPECT_EQ(read_json(scratch.root / "settings.json"), (Json{{"theme", {{"value", "dark"}}}})) << c.what;
    EXPECT_EQ(fs::symlink_status(scratch.root / "settings.json.corrupt").type(), c.kept) << c.what;
  }
}

// Each damaged file gets a name of its own: a later one never replaces an earlier copy.
TEST(Store, EveryDamagedFileIsKeptUnderItsOwnName) {
  Scratch scratch;
  const std::vector<std::string> damaged{"{\"first\":", "[\"second\"]", "third"};
  for (const auto& text : damaged) {
    std::ofstream(scratch.root / "settings.json") << text;
    Stores stores(scratch.root.string(), nullptr);
    auto store = stores.open("settings.json").value();
    store->set("k", 1);
    ASSERT_TRUE(store->save());
  }
  auto read_text = [&](const char* name) {
    std::ifstream in(scratch.root / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read_text("settings.json.corrupt"), damaged[0]);
  EXPECT_EQ(read_text("settings.json.corrupt-1"), damaged[1]);
  EXPECT_EQ(read_text("settings.json.corrupt-2"), damaged[2]);
  EXPECT_EQ(read_json(scratch.root / "settings.json"), (Json{{"k", 1}}));
}

// A damaged file in a folder the user cannot write stays where it is: saves refuse to replace
// it and say so in the log, and once the folder is writable it is set aside before the save.
TEST(Store, ADamagedFileThatCannotBeSetAsideIsNeverSavedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "drops to uid 65534, which needs root";
  // Directly below /tmp: the user 65534 must reach the folder.
  std::string pattern = "/tmp/vxl-store-XXXXXX";
  fs::path root = ::mkdtemp(pattern.data());
  fs::permissions(root, fs::perms(0755));
  struct Removed {
    fs::path path;
    ~Removed() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removed{root};
  auto folder = root / "data";
  fs::create_directory(folder);
  std::ofstream(folder / "settings.json") << "{\"theme\": cut";
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  fs::permissions(folder, fs::perms(0555));

  auto answer = vxl::testing::as_nobody([&]() -> std::string {
    auto lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    auto log = logger("shell::store");
    log->sinks().push_back(lines);
    log->set_level(spdlog::level::warn);
    Stores stores(folder.string(), nullptr);
    auto store = stores.open("settings.json");
    if (!store) return "open failed: " + store.error();
    (*store)->set("theme", "light");
    auto refused = (*store)->save();
    if (refused) return "saved over the damaged file";
    std::string text = refused.error() + "\n";
    for (const auto& line : lines->last_formatted()) text += "log: " + line;
    if (::chmod(folder.c_str(), 0755) != 0) return "chmod failed";
    auto saved = (*store)->save();
    text += saved ? "then saved\n" : "then refused: " + saved.error() + "\n";
    return text;
  });
  EXPECT_NE(answer.find("Couldn’t save settings.json: the damaged " + (folder / "settings.json").string() +
                        " could not be set aside (Permission denied (os error 13))\n"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find("log: "), std::string::npos) << answer;
  EXPECT_NE(answer.find("could not be set aside"), answer.rfind("could not be set aside")) << "logged too: " << answer;
  EXPECT_NE(answer.find("then saved"), std::string::npos) << answer;
  std::ifstream kept(folder / "settings.json.corrupt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"theme\": cut");
  EXPECT_EQ(read_json(folder / "settings.json"), (Json{{"theme", "light"}}));
}

// A deeply nested value costs bytes in proportion to its depth (indented output would grow
// with the square of it), and files written indented by earlier versions still read. The depth
// stays below the nesting bound of what the program reads back.
TEST(Store, FilesAreWrittenCompactlyAndIndentedOnesStillRead) {
  constexpr int kDepth = 200;
  Scratch scratch;
  Json deep = Json::array();
  for (int i = 1; i < kDepth; ++i) deep = Json::array({deep});
  {
    Stores stores(scratch.root.string(), nullptr);
    auto store = stores.open("deep.json").value();
    store->set("deep", deep);
    ASSERT_TRUE(store->save());
  }
  EXPECT_LT(fs::file_size(scratch.root / "deep.json"), 2u * kDepth + 16);
  Stores reread(scratch.root.string(), nullptr);
  EXPECT_EQ(reread.open("deep.json").value()->get("deep"), deep);

  std::ofstream(scratch.root / "old.json") << "{\n  \"theme\": {\n    \"value\": \"dark\"\n  }\n}\n";
  EXPECT_EQ(reread.open("old.json").value()->get("theme"), Json({{"value", "dark"}}));
}
