// The key-value stores: one copy per file shared by native code and every window, change
// events, saving (explicit, debounced, at exit) and saves interrupted by a kill.
#include <signal.h>
#include <sys/wait.h>

#include <random>

#include "components_fixture.hpp"
#include "shell/components/store.hpp"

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
  std::mt19937 random(12345);
  for (int trial = 0; trial < 60; ++trial) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Stores stores(scratch.root.string(), nullptr);
      auto store = stores.open("settings.json").value();
      // Saving starts now: the kill must land among the saves, not in the start-up.
      (void)!::write(ready[1], "r", 1);
      for (std::int64_t n = store->get("n").value_or(0).get<std::int64_t>() + 1;; ++n) {
        store->set("n", n);
        store->set("fill", std::string(kFill + (n % 7) * 1000, static_cast<char>('a' + n % 26)));
        (void)store->save();
      }
    }
    char byte;
    ::close(ready[1]);
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
    ::kill(child, SIGKILL);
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
