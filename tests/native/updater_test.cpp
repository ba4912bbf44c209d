// The updater: its record and publishers, the throttled check, the installation and the
// update window's commands, against stand-ins for the network, the clock and the install step.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "components_fixture.hpp"
#include "conversion_jobs/registry.hpp"
#include "shell/components/store.hpp"
#include "shell/dispatch.hpp"
#include "updater/check.hpp"
#include "updater/commands.hpp"
#include "updater/installation.hpp"
#include "updater/snapshot.hpp"
#include "platform/result.hpp"

using namespace vxl;
using namespace vxl::updater;
using Offer = shell::UpdateOffer;

namespace {

// What the stand-ins saw and what they answer.
struct Script {
  // Wall clock in seconds, used for the stamps and the throttle. It is separate from the monotonic
  // clock below and moves only when a test changes it.
  std::uint64_t now = 1'000'000;
  std::chrono::steady_clock::time_point monotonic{};
  int checks = 0;
  // By default a check succeeds and finds no offer.
  vxl::Result<std::optional<Offer>> check_answer = std::optional<Offer>{};
  // Real sleeping time inside the check, unlike the two clocks, which are mere numbers.
  std::chrono::milliseconds check_delay{0};
  int downloads = 0;
  std::vector<std::size_t> chunks;
  // The total reported with each chunk; no value stands for a download of unknown size.
  std::optional<std::uint64_t> announced;
  // How far the monotonic clock moves before each chunk. Together with the chunk sizes it decides
  // which progress events get through.
  std::chrono::milliseconds chunk_gap{0};
  vxl::Result<std::string> download_answer = std::string("package");
  int installs = 0;
  // A function instead of a plain value, so that a test can make the install step throw as well as
  // fail.
  std::function<vxl::Result<std::string>()> install_answer = [] {
    return vxl::Result<std::string>("/root/current/bin/vextrel");
  };
  std::vector<std::string> restarts;
};

Offer offer(std::string version = "2.1.0", std::optional<std::string> notes = "Notes") {
  Offer o;
  o.version = std::move(version);
  o.notes = std::move(notes);
  o.url = "https://u.invalid/p.tar.gz";
  o.signature = "S";
  return o;
}

// Wires the updater's commands and window hook to services that record their calls in the script.
// Tests act through commands sent from a named window and then read the record, the events, the
// store and the script.
struct Updater : Components {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  shell::CommandTable table;

  // The key needs some text, because a blank one makes the check answer that updates are not set
  // up. One test passes an empty key for just that purpose.
  explicit Updater(std::string public_key = "stand-in key") {
    UpdateServices services;
    // The services hold their own reference to the script, so it lives as long as any of them,
    // even if a delayed check were to outlast the fixture.
    auto s = script;
    services.check = [s](const shell::UpdaterSettings&, const std::atomic<bool>&) {
      // Counted before the delay, so a test can see that a check has begun while its answer is
      // still to come.
      ++s->checks;
      std::this_thread::sleep_for(s->check_delay);
      return s->check_answer;
    };
    services.download = [s](const Offer&, const shell::UpdateChunk& chunk,
                            const std::function<void()>& end) -> vxl::Result<std::string> {
      ++s->downloads;
      for (auto length : s->chunks) {
        // The clock moves before the chunk is reported, so the progress throttle already sees the
        // gap when it decides about this chunk.
        s->monotonic += s->chunk_gap;
        chunk(length, s->announced);
      }
      // The end of the download is signalled only on success, so a failed download does not reach
      // that callback.
      if (s->download_answer) end();
      return s->download_answer;
    };
    services.install = [s](const Offer&, std::string_view) {
      ++s->installs;
      return s->install_answer();
    };
    // Only notes the program path. The process goes on, so tests can look at the state that a real
    // restart would end.
    services.restart = [s](shell::App&, std::string program) { s->restarts.push_back(std::move(program)); };
    services.now_seconds = [s] { return s->now; };
    services.monotonic = [s] { return s->monotonic; };
    // Two seconds keep the timeout test short; that test delays its check by 3000 ms to go past
    // this limit.
    services.check_limit = std::chrono::milliseconds(2000);
    shell.states().manage<UpdateState>(
        UpdateConfig{
            .version = "2.0.0", .endpoint = "https://updates.example.com/api", .public_key = std::move(public_key)},
        std::move(services));
    shell.add_window_event_hook(on_update_window_closed);
    register_updater_commands(table);
    shell.set_invoke_handler([this](shell::App& app, shell::Invocation invocation) {
      return shell::dispatch(app, table, std::move(invocation));
    });
    // State events are read back from the window labelled "update", so it is built here, before
    // any test publishes something.
    vxl::shell::WindowConfig update;
    update.label = "update";
    (void)shell.windows().build(update);
  }

  UpdateState& state() { return shell.state<UpdateState>(); }
  // The lock guard is a temporary that lasts to the end of the statement, so the record stays
  // locked while it is copied into JSON.
  Json snapshot() { return snapshot_json(update_state_snapshot(**state().record.lock())); }
  std::shared_ptr<shell::Store> store() { return *shell.state<shell::Stores>().open("store.json"); }
  std::vector<Json> states() { return events("update", std::string(kStateEvent)); }
  std::vector<std::string> phases() {
    std::vector<std::string> out;
    for (const auto& e : states()) out.push_back(e["phase"].get<std::string>());
    return out;
  }
  // Writes the phase straight into the record: no event is sent and the revision does not rise, so
  // the event counts in the tests stay exact.
  void set_phase(std::string phase) { (*state().record.lock())->phase = std::move(phase); }
  // The lock taken for the offer ends with its statement, before set_phase takes the lock again.
  // One guard held over both lines would make the second wait on the first.
  void keep_offer(Offer o = offer()) {
    (*state().record.lock())->pending_update = std::move(o);
    set_phase("available");
  }
};

TEST(UpdateRecord, StartsEmptyAndEveryPublicationRaisesTheRevision) {
  Updater u;
  // The whole text is compared, so the order of the fields counts too. The current version is
  // still empty, although the configuration says 2.0.0; publishing "checking" fills it in.
  EXPECT_EQ(
      u.snapshot().dump(),
      R"({"revision":0,"phase":"","currentVersion":"","latestVersion":null,"notes":null,"downloaded":0,"total":null,"error":null})");

  auto& app = u.shell;
  struct Step {
    std::function<std::optional<UpdateSnapshot>()> publish;
    Json expected;  // the fields that must hold afterwards
  };
  // The steps run in order on one record, so each expectation builds on the steps before it.
  // Progress after a retry error changes only the counters and leaves phase and error alone,
  // "verifying" keeps the error "wait", and "installing" clears it.
  std::vector<Step> steps{
      {[&] { return publish_update_checking(app); },
       {{"phase", "checking"}, {"currentVersion", "2.0.0"}, {"error", nullptr}}},
      {[&] { return publish_update_check_result(app, "2.1.0", std::nullopt); },
       {{"phase", "available"}, {"latestVersion", "2.1.0"}, {"notes", nullptr}, {"total", nullptr}}},
      {[&] { return publish_update_download_failed(app); }, {{"phase", "available"}, {"error", kDownloadFailedText}}},
      {[&] { return publish_update_downloading(app); },
       {{"phase", "downloading"}, {"error", nullptr}, {"downloaded", 0}, {"total", nullptr}}},
      {[&] { return publish_update_progress(app, 5, 10); },
       {{"phase", "downloading"}, {"downloaded", 5}, {"total", 10}}},
      {[&] { return publish_update_retry_error(app, "wait"); }, {{"phase", "available"}, {"error", "wait"}}},
      {[&] { return publish_update_progress(app, 7, std::nullopt); },
       {{"phase", "available"}, {"error", "wait"}, {"downloaded", 7}, {"total", nullptr}}},
      {[&] { return publish_update_verifying(app); }, {{"phase", "verifying"}, {"error", "wait"}}},
      {[&] { return publish_update_installing(app); }, {{"phase", "installing"}, {"error", nullptr}}},
      {[&] { return publish_update_install_failed(app); }, {{"phase", "available"}, {"error", kInstallFailedText}}},
      {[&] { return publish_update_check_failed(app); }, {{"phase", "error"}, {"error", kCheckFailedText}}},
      {[&] { return publish_update_error(app, "disk full"); }, {{"phase", "error"}, {"error", "disk full"}}},
      {[&] { return publish_update_check_result(app, std::nullopt, std::nullopt); },
       {{"phase", "current"}, {"latestVersion", nullptr}, {"downloaded", 0}, {"error", nullptr}}},
  };
  std::uint64_t revision = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto sent = steps[i].publish();
    ASSERT_TRUE(sent);
    auto json = snapshot_json(*sent);
    // The counter is raised before the comparison, so the first publication must carry revision 1
    // and each later one exactly one more.
    EXPECT_EQ(json["revision"], ++revision) << i;
    for (const auto& [key, value] : steps[i].expected.items()) EXPECT_EQ(json[key], value) << i << " " << key;
    // What a publisher returns must equal what the record holds afterwards.
    EXPECT_EQ(json, u.snapshot()) << i;
  }
  auto sent = u.states();
  ASSERT_EQ(sent.size(), steps.size());
  // One event per publication arrives in order at the update window, and the main window gets
  // none.
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i]["revision"], i + 1);
  EXPECT_TRUE(u.events("main", std::string(kStateEvent)).empty());
  // The fixed sentences carry the typographic apostrophe.
  EXPECT_NE(std::string(kCheckFailedText).find("Couldn\u2019t"), std::string::npos);
}

TEST(UpdateCheck, StampsAndThrottle) {
  struct Stamp {
    Json value;
    std::optional<std::uint64_t> read;
  };
  // A stamp counts only if it is stored as a non-negative integer, up to the largest unsigned
  // 64-bit value. 5.0 and 1e3 are whole in value, but JSON parsing keeps them as floating-point
  // numbers, so they read as no stamp.
  for (const auto& [value, read] : std::vector<Stamp>{{Json(5), 5},
                                                      {Json(0), 0},
                                                      {Json(18446744073709551615ull), 18446744073709551615ull},
                                                      {Json("5"), std::nullopt},
                                                      {Json(5.0), std::nullopt},
                                                      {Json(-5), std::nullopt},
                                                      {Json(nullptr), std::nullopt},
                                                      {Json{{"value", 5}}, std::nullopt},
                                                      {Json::parse("1e3"), std::nullopt}})
    EXPECT_EQ(read_stamp(value), read) << value.dump();
  EXPECT_EQ(read_stamp(std::nullopt), std::nullopt);

  const std::uint64_t now = 1'000'000;
  struct Case {
    std::optional<std::uint64_t> success;
    std::optional<std::uint64_t> attempt;
    bool skips;
  };
  // A success blocks for 86,400 s and an attempt for 3,600 s, both limits exclusive: a success
  // 86,399 s old skips the check and one of 86,400 s does not. Stamps in the future do not block,
  // so a clock set back cannot stop checks. In the last row the success is too old, but the
  // attempt 10 s ago is enough to skip.
  for (const auto& [success, attempt, skips] : std::vector<Case>{{std::nullopt, std::nullopt, false},
                                                                 {now - 86399, std::nullopt, true},
                                                                 {now - 86400, std::nullopt, false},
                                                                 {std::nullopt, now - 3599, true},
                                                                 {std::nullopt, now - 3600, false},
                                                                 {now + 10, now + 10, false},
                                                                 {now, std::nullopt, true},
                                                                 {now - 90000, now - 10, true}})
    EXPECT_EQ(throttle_skips(success, attempt, now), skips) << success.value_or(0) << " " << attempt.value_or(0);

  // The test clock hook: at 3600 times the day lasts 24 s and the hour one second.
  for (const auto& [success, attempt, skips] : std::vector<Case>{{now - 23, std::nullopt, true},
                                                                 {now - 24, std::nullopt, false},
                                                                 {std::nullopt, now, true},
                                                                 {std::nullopt, now - 1, false}})
    EXPECT_EQ(throttle_skips(success, attempt, now, 3600.0), skips)
        << success.value_or(0) << " " << attempt.value_or(0);
}

TEST(UpdateCheck, FindsOffersKeepsThemAndWritesStamps) {
  Updater u;
  // The offer has no notes, which must reach the caller as a JSON null.
  u.script->check_answer = std::optional<Offer>(offer("2.1.0", std::nullopt));
  auto first = u.call("settings", "check_for_updates", {{"force", false}});
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ((*first)["phase"], "available");
  EXPECT_EQ((*first)["latestVersion"], "2.1.0");
  EXPECT_EQ((*first)["notes"], nullptr);
  EXPECT_EQ(u.phases(), (std::vector<std::string>{"checking", "available"}));
  // Both stamps take their value from the scripted clock, which has not moved since the start.
  EXPECT_EQ(u.store()->get(kLastAttemptKey), Json(1'000'000));
  EXPECT_EQ(u.store()->get(kLastSuccessKey), Json(1'000'000));
  EXPECT_TRUE((*u.state().record.lock())->pending_update);
  // Saved at once, as bare integers.
  std::ifstream file(u.store()->path());
  // Reads the file itself and not the store object, which shows that the stamps were written to
  // disk during the check.
  auto saved = Json::parse(file);
  EXPECT_EQ(saved[kLastSuccessKey], 1'000'000);

  // Unforced within the day: the same snapshot, no request, no event.
  u.script->now += 86'399;
  // The clock now stands 86,399 s after the success, one second short of the day, so the throttle
  // still holds.
  auto throttled = u.call("main", "check_for_updates", {{"force", false}});
  EXPECT_EQ(*throttled, *first);
  EXPECT_EQ(u.script->checks, 1);
  EXPECT_EQ(u.states().size(), 2u);

  // A kept package never survives a successful check; "current" forgets the offer.
  (*u.state().record.lock())->verified_package = "old bytes";
  u.script->check_answer = std::optional<Offer>{};
  // The day is not over yet, so this check goes through only because it is forced.
  auto forced = u.call("update", "check_for_updates", {{"force", true}});
  EXPECT_EQ((*forced)["phase"], "current");
  EXPECT_EQ((*forced)["latestVersion"], nullptr);
  EXPECT_FALSE((*u.state().record.lock())->pending_update);
  EXPECT_FALSE((*u.state().record.lock())->verified_package);
  EXPECT_EQ(u.script->checks, 2);
}

TEST(UpdateCheck, FailuresAndTimeOutShowTheFixedSentence) {
  for (bool timeout : {false, true}) {
    Updater u;
    // An old success stamp shows that a failed check records the attempt but leaves the last
    // success as it was.
    u.store()->set(kLastSuccessKey, Json(1));
    if (timeout) {
      // The delay of 3000 ms is longer than the check limit of 2000 ms, so the time runs out
      // before an answer comes.
      u.script->check_delay = std::chrono::milliseconds(3000);
    } else {
      u.script->check_answer = std::unexpected(std::string("Couldn’t fetch: refused"));
    }
    auto answer = u.call("main", "check_for_updates", {{"force", true}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["phase"], "error");
    EXPECT_EQ((*answer)["error"], kCheckFailedText);
    EXPECT_EQ(u.store()->get(kLastAttemptKey), Json(1'000'000));
    EXPECT_EQ(u.store()->get(kLastSuccessKey), Json(1));
    // Within the hour an unforced check answers that state without a request.
    u.script->now += 3599;
    // The success stamp of 1 is far older than a day, so only the attempt from 3,599 s ago can
    // hold this check back. The equal revision shows that nothing was published either.
    auto again = u.call("main", "check_for_updates", {{"force", false}});
    EXPECT_EQ((*again)["revision"], (*answer)["revision"]);
    EXPECT_EQ(u.script->checks, 1);
  }
}

// A build without an update key or with the placeholder address says so and stays off the
// network; its state is not a failed connection.
TEST(UpdateCheck, ACopyWithoutKeyOrAddressSaysUpdatesAreNotSetUp) {
  struct Case {
    const char* endpoint;
    const char* key;
    bool configured;
  } cases[] = {
      {"https://updates.example.com/api?current={{current_version}}", "RWQkey", true},
      {"http://127.0.0.1:8123/update", "RWQkey", true},
      {"https://updates.example.com/api", "", false},
      {"https://updates.example.com/api", " \n", false},
      {"https://updates.example.com/api", "@VXL_UPDATE_PUBKEY@", false},
      {"https://updates.vextrel.invalid/api/desktop/update", "RWQkey", false},
      {"https://UPDATES.INVALID./api", "RWQkey", false},
      {"https://@VXL_UPDATE_HOST@/api", "RWQkey", false},
      {"", "RWQkey", false},
      {"https://invalid.example.com/api", "RWQkey", true},
  };
  // A key is missing if it is empty, blank or still a placeholder between @ signs. An address is
  // missing if it is empty, holds such a placeholder, or its host ends in the label "invalid",
  // whatever the letter case and even with a final dot. "invalid" as the first label is an
  // ordinary host.
  for (const auto& c : cases) {
    shell::UpdaterSettings settings;
    settings.endpoint = c.endpoint;
    settings.public_key = c.key;
    EXPECT_EQ(updates_configured(settings), c.configured) << c.endpoint << " / " << c.key;
  }
  for (bool force : {true, false}) {
    Updater u("");
    auto answer = u.call("update", "check_for_updates", {{"force", force}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["phase"], "error");
    EXPECT_EQ((*answer)["error"], kNotSetUpText);
    EXPECT_EQ((*answer)["currentVersion"], "2.0.0");
    // Even a forced check sends no request, and it leaves no attempt stamp that would throttle a
    // later one.
    EXPECT_EQ(u.script->checks, 0);
    EXPECT_EQ(u.store()->get(kLastAttemptKey), std::nullopt);
  }
}

TEST(UpdateCheck, BusyPhasesAnswerAtOnceEvenWhileTheLockIsHeld) {
  for (const char* phase : {"downloading", "verifying", "installing"}) {
    Updater u;
    u.set_phase(phase);
    // The test keeps this lock for the whole call, so a handler that waited for it could not
    // answer. The busy phase must therefore be looked at before the lock is requested.
    std::unique_lock held(u.state().update_lock);
    auto answer = u.call("main", "check_for_updates", {{"force", true}});
    EXPECT_EQ((*answer)["phase"], phase);
    EXPECT_EQ(u.script->checks, 0);
    EXPECT_TRUE(u.states().empty());
  }
}

TEST(UpdateCheck, BackgroundCheckPublishesItsError) {
  Updater u;
  // A store that cannot be saved: its folder's place is taken by a file.
  std::error_code ignored;
  fs::remove_all(u.store_folder, ignored);
  // With a plain file where the store's folder should be, writing the stamps must fail.
  std::ofstream(u.store_folder) << "not a folder";
  // No caller receives a result here, so the error can only be seen in the published record.
  background_update_check(u.shell);
  auto snapshot = u.snapshot();
  EXPECT_EQ(snapshot["phase"], "error");
  // The store's own error is shown, not the sentence for a failed connection, because the
  // connection was not the problem.
  EXPECT_NE(snapshot["error"], kCheckFailedText);
  EXPECT_FALSE(snapshot["error"].get<std::string>().empty());
}

TEST(UpdateCommands, CallerChecks) {
  Updater u;
  // Labels are compared exactly: neither a capital letter nor a trailing space passes for "main".
  // If a call succeeded, error_or would yield the empty text and the comparison would fail.
  for (const char* label : {"log", "quick-1", "tool-setup", "right-click-setup", "Main", "main "}) {
    EXPECT_EQ(u.call(label, "update_snapshot").error_or(""), "Open updates from the app") << label;
    EXPECT_EQ(u.call(label, "check_for_updates", {{"force", true}}).error_or(""), "Open updates from the app");
    EXPECT_EQ(u.call(label, "open_update_window", {{"manual", false}}).error_or(""), "Open updates from the app");
  }
  // A refused open_update_window must not have created a window under the caller's label.
  EXPECT_FALSE(u.shell.windows().exists("quick-1"));
  for (const char* label : {"main", "settings", "update"}) EXPECT_TRUE(u.call(label, "update_snapshot").has_value());

  EXPECT_EQ(u.call("settings", "publish_update_activity", {{"busy", true}}).error_or(""),
            "Only the converter can report its activity");
  // The refused report must not have touched the flag. The same report from the main window then
  // sets it.
  EXPECT_FALSE(u.state().converter_busy.load());
  EXPECT_TRUE(u.call("main", "publish_update_activity", {{"busy", true}}).has_value());
  EXPECT_TRUE(u.state().converter_busy.load());
  // The text "yes" is not taken for a boolean; the error names the argument.
  EXPECT_TRUE(u.call("main", "check_for_updates", {{"force", "yes"}}).error_or("").starts_with("invalid args `force`"));

  // With the lock held by a check, a wrong caller is still refused for being the wrong caller.
  std::unique_lock held(u.state().update_lock);
  // The caller is checked before the lock: the main window hears that it is the wrong place, while
  // the update window gets as far as the lock and hears that an update is running.
  EXPECT_EQ(u.call("main", "install_update").error_or(""), "Install from the update window");
  EXPECT_EQ(u.call("update", "install_update").error_or(""), "An update is already in progress");
}

TEST(UpdateWindow, OpensOnceChecksWhenAskedAndGuardsItsClose) {
  Updater u;
  (void)u.shell.windows().destroy("update");
  // Forgets the events delivered so far, so that only what the commands below send is counted.
  u.backend->clear_delivered();
  ASSERT_TRUE(u.call("main", "open_update_window", {{"manual", false}}).has_value());
  auto* record = u.backend->record("update");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->definition.title, "Software update");
  EXPECT_EQ(record->size.width, 420);
  EXPECT_EQ(record->size.height, 460);
  // The window is already open, so this second call only adds the requested check.
  ASSERT_TRUE(u.call("settings", "open_update_window", {{"manual", true}}).has_value());
  // The check runs in the background, so the test polls for up to 2000 rounds of at least one
  // millisecond each instead of expecting it at once.
  for (int i = 0; i < 2000 && u.script->checks == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(u.script->checks, 1);

  for (auto [phase, stays] : std::vector<std::pair<const char*, bool>>{{"", false},
                                                                       {"checking", false},
                                                                       {"available", false},
                                                                       {"error", false},
                                                                       {"downloading", true},
                                                                       {"verifying", true},
                                                                       {"installing", true}}) {
    // Waits for the background check to leave "checking"; otherwise its result could overwrite the
    // phase set on the next line.
    for (int i = 0; i < 2000 && u.snapshot()["phase"] == "checking"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    u.set_phase(phase);
    // The event is passed straight to the hook, so the test sees its verdict without closing the
    // window. Only the three phases of a running installation hold the window open.
    shell::WindowEvent close("update", shell::WindowEventKind::CloseRequested);
    on_update_window_closed(u.shell, close);
    EXPECT_EQ(close.close_prevented(), stays) << phase;
  }

  u.state().converter_busy = true;
  u.backend->clear_delivered();
  // Closing an unrelated window must neither clear the busy flag nor announce that the update
  // window was closed.
  on_update_window_closed(u.shell, shell::WindowEvent("settings", shell::WindowEventKind::Destroyed));
  EXPECT_TRUE(u.state().converter_busy.load());
  EXPECT_TRUE(u.events("main", std::string(kWindowClosedEvent)).empty());
  // Only the main window may report converter activity, so when it goes the flag has to be cleared
  // here. Otherwise it would stay set and keep refusing installations.
  on_update_window_closed(u.shell, shell::WindowEvent("main", shell::WindowEventKind::Destroyed));
  EXPECT_FALSE(u.state().converter_busy.load());
  on_update_window_closed(u.shell, shell::WindowEvent("update", shell::WindowEventKind::Destroyed));
  // The notice about the closed update window reaches other windows too, here the one labelled
  // "log", and exactly once.
  EXPECT_EQ(u.events("log", std::string(kWindowClosedEvent)).size(), 1u);
}

TEST(UpdateInstall, RefusalsBeforeTheDownload) {
  Updater u;
  // No offer has been kept yet, so there is nothing to install.
  EXPECT_EQ(u.call("update", "install_update").error_or(""), "Check for an update first");
  u.keep_offer();
  u.state().converter_busy = true;
  EXPECT_EQ(u.call("update", "install_update").error_or(""), kConverterBusyText);
  // A busy converter is noticed early, before any bytes are fetched.
  EXPECT_EQ(u.script->downloads, 0);
  // Each refusal released the lock.
  EXPECT_TRUE(u.state().update_lock.try_lock());
  // The successful try above took the lock, so it has to be given back before the fixture is
  // destroyed.
  u.state().update_lock.unlock();
}

TEST(UpdateInstall, DownloadsWithThrottledProgressThenInstallsAndRestarts) {
  struct Case {
    const char* name;
    std::vector<std::size_t> chunks;
    std::optional<std::uint64_t> announced;
    std::chrono::milliseconds gap;
    std::vector<std::pair<std::uint64_t, Json>> progress;  // downloaded, total
  };
  // In the first row the chunks land at 30, 60 and 90 ms, all below 100 ms, yet the third reaches
  // the announced 10 bytes and is sent. In the second they land at 60, 120 and 180 ms: 8 bytes go
  // out at 120, and the last comes only 60 ms later with no total to force it. In the third, 150
  // ms between chunks lets both through.
  for (const auto& c : std::vector<Case>{
           {"announced size: the last chunk is forced out", {4, 4, 2}, 10, std::chrono::milliseconds(30), {{10, 10}}},
           {"unknown size: only the 100 ms rule",
            {4, 4, 2},
            std::nullopt,
            std::chrono::milliseconds(60),
            {{8, nullptr}}},
           {"slow chunks: each one", {4, 4}, 8, std::chrono::milliseconds(150), {{4, 8}, {8, 8}}},
       }) {
    Updater u;
    u.keep_offer();
    u.script->chunks = c.chunks;
    u.script->announced = c.announced;
    u.script->chunk_gap = c.gap;
    auto answer = u.call("update", "install_update");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    std::vector<std::pair<std::uint64_t, Json>> progress;
    auto sent = u.states();
    // The first event is "downloading" and the last two are "verifying" and "installing", so
    // progress lies between them. Writing i + 2 on the left avoids an unsigned underflow when few
    // events were sent.
    for (std::size_t i = 1; i + 2 < sent.size(); ++i)
      progress.emplace_back(sent[i]["downloaded"].get<std::uint64_t>(), sent[i]["total"]);
    EXPECT_EQ(progress, c.progress) << c.name;
    EXPECT_EQ(sent.front()["phase"], "downloading") << c.name;
    EXPECT_EQ(sent[sent.size() - 2]["phase"], "verifying") << c.name;
    EXPECT_EQ(sent.back()["phase"], "installing") << c.name;
    // The restart uses the path that the install step returned.
    EXPECT_EQ(u.script->restarts, (std::vector<std::string>{"/root/current/bin/vextrel"})) << c.name;
    // A successful installation keeps new conversions out until the process ends.
    EXPECT_FALSE(conversion_jobs::begin_conversion("main", "late")) << c.name;
    // The registry is shared by the whole process, so the flag must be reset by hand or later rows
    // and tests could not begin a conversion.
    conversion_jobs::ConversionRegistry::instance().update_installing = false;
  }
}

TEST(UpdateInstall, FailuresNeverLeaveTheWindowInstalling) {
  struct Case {
    const char* name;
    std::function<void(Script&)> arrange;
    // Null means that the command itself succeeds and the failure shows only in the published
    // state. An exception from the install step rejects the command with its own text.
    Json answer;  // null or the rejection text
    std::string error;
    // No row keeps the package: a failed install step drops the verified bytes, so the next
    // attempt has to download again.
    bool package_kept;
  };
  std::vector<Case> cases{
      {"download fails", [](Script& s) { s.download_answer = std::unexpected(std::string("404")); }, nullptr,
       kDownloadFailedText, false},
      {"install step fails",
       [](Script& s) { s.install_answer = [] { return vxl::Result<std::string>(std::unexpected("read-only")); }; },
       nullptr, kInstallFailedText, false},
      {"install step throws",
       [](Script& s) { s.install_answer = []() -> vxl::Result<std::string> { throw std::runtime_error("broke"); }; },
       "broke", kInstallFailedText, false},
  };
  for (const auto& c : cases) {
    Updater u;
    u.keep_offer();
    c.arrange(*u.script);
    auto answer = u.call("update", "install_update");
    if (c.answer.is_null()) {
      EXPECT_TRUE(answer.has_value()) << c.name;
    } else {
      EXPECT_EQ(answer.error_or(""), c.answer.get<std::string>()) << c.name;
    }
    // Whatever went wrong, the phase goes back to "available" with the fixed sentence, so the user
    // can try again. The exception text "broke" reaches the caller but not the window.
    auto snapshot = u.snapshot();
    EXPECT_EQ(snapshot["phase"], "available") << c.name;
    EXPECT_EQ(snapshot["error"], c.error) << c.name;
    EXPECT_EQ((*u.state().record.lock())->verified_package.has_value(), c.package_kept) << c.name;
    EXPECT_TRUE(u.script->restarts.empty()) << c.name;
    // The conversion guard was released: a conversion may begin again.
    EXPECT_TRUE(conversion_jobs::begin_conversion("main", "after-" + std::string(c.name)));
    (void)conversion_jobs::finish_conversion("main", "after-" + std::string(c.name));
  }
}

TEST(UpdateInstall, ARefusalAfterVerificationKeepsThePackage) {
  Updater u;
  u.keep_offer();
  // The conversion is registered only in the job registry and converter_busy stays false. The
  // early refusal therefore does not apply, and the installation is stopped only after the
  // download.
  ASSERT_TRUE(conversion_jobs::begin_conversion("main", "busy"));
  ASSERT_TRUE(u.call("update", "install_update").has_value());
  EXPECT_EQ(u.snapshot()["phase"], "available");
  EXPECT_EQ(u.snapshot()["error"], "A conversion or preview is still processing. Try updating in a moment.");
  // The bytes were already verified and nothing is wrong with them, so they stay in the record,
  // unlike after a failed install step.
  EXPECT_EQ((*u.state().record.lock())->verified_package, "package");
  ASSERT_TRUE(conversion_jobs::finish_conversion("main", "busy"));

  // The next attempt installs the kept bytes without downloading or verifying again.
  u.backend->clear_delivered();
  ASSERT_TRUE(u.call("update", "install_update").has_value());
  // Still the single download of the first attempt. The phases confirm it: neither "downloading"
  // nor "verifying" is published again.
  EXPECT_EQ(u.script->downloads, 1);
  EXPECT_EQ(u.phases(), (std::vector<std::string>{"installing"}));
  EXPECT_EQ(u.script->restarts.size(), 1u);
  // Clears the process-wide flag that the successful installation left set, so other tests can
  // start conversions.
  conversion_jobs::ConversionRegistry::instance().update_installing = false;
}

}  // namespace
