// The bridge on the headless shell: the invoke key and origin checks, routing to components
// and own commands, the refusal texts, close interception and the exit path's order.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/builtin_config.hpp"
#include "shell/bridge_script.hpp"
#include "shell/headless.hpp"
#include "shell/shell.hpp"

using namespace vxl::shell;
using vxl::Json;

namespace {

struct Bridge {
  Shell shell{
      Shell::Options{"secret", "vxl://localhost", Grants::parse(Json::parse(vxl::config::grants_json())).value()}};
  HeadlessBackend* backend = nullptr;
  CommandTable own;
  std::vector<std::string> hook_events;

  Bridge() {
    auto b = std::make_unique<HeadlessBackend>(shell);
    backend = b.get();
    shell.set_backend(std::move(b));
    own.add("say_hello_there", Mode::Sync, [](Call& c) -> vxl::Result<vxl::Json> {
      c.app().emit_to(c.label(), "greeting://sent", Json{{"to", c.label()}});
      return Json{{"hello", c.label()}};
    });
    own.add("say_hello_later", Mode::Async, [](Call& c) -> vxl::Result<vxl::Json> { return Json(c.label()); });
    shell.set_invoke_handler([this](App& app, Invocation inv) { return dispatch(app, own, std::move(inv)); });
    shell.components().add("plugin:window|title", Mode::Sync, [](Call& c) -> vxl::Result<vxl::Json> {
      return Json(c.app().windows().title(c.label()).value_or(""));
    });
    shell.add_window_event_hook([this](App&, const WindowEvent& e) {
      const char* kinds[] = {"close", "destroyed", "resized", "moved", "focused", "drop", "page ended"};
      hook_events.push_back(std::string(kinds[static_cast<int>(e.kind)]) + " " + e.label);
    });
    WindowConfig definition;
    definition.label = "main";
    definition.title = "Vextrel";
    (void)shell.windows().build(definition);
    definition.label = "log";
    definition.title = "Log";
    (void)shell.windows().build(definition);
  }

  // Sends one message as the page of `label` would and waits for its answer.
  vxl::Result<vxl::Json> send(std::string label, Json message, std::string uri = "vxl://localhost/index.html") {
    return send_text(std::move(label), message.dump(), std::move(uri));
  }
  vxl::Result<vxl::Json> send_text(std::string label, const std::string& message,
                                   std::string uri = "vxl://localhost/index.html") {
    std::optional<vxl::Result<vxl::Json>> answer;
    shell.bridge_message(label, uri, message, [&](const vxl::Result<vxl::Json>& a) { answer = a; });
    for (int i = 0; i < 2000 && !answer; ++i) {
      shell.main_queue().drain();
      if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(std::unexpected(std::string("no answer")));
  }
  vxl::Result<vxl::Json> call(std::string label, std::string cmd, Json args = Json::object()) {
    return send(std::move(label), Json{{"key", "secret"}, {"cmd", cmd}, {"args", args}});
  }
};

}  // namespace

TEST(Bridge, RefusalsAndRouting) {
  Bridge b;
  EXPECT_EQ(b.call("main", "say_hello_there").value(), (Json{{"hello", "main"}}));
  EXPECT_EQ(b.call("log", "say_hello_later").value(), Json("log"));
  EXPECT_EQ(b.call("main", "Say_Hello_There").error(), "Command Say_Hello_There not found");
  EXPECT_EQ(b.call("log", "plugin:window|title").value(), Json("Log"));
  EXPECT_EQ(b.call("log", "plugin:window|close").error(), "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(b.call("main", "plugin:fs|read_file").error(), "Command plugin:fs|read_file not found");
  EXPECT_EQ(b.call("quick-jobs", "plugin:fs|read_file").error(), "Command plugin:fs|read_file not allowed by ACL");
  EXPECT_EQ(b.call("main", "plugin:notification|notify").error(),
            "Command plugin:notification|notify not allowed by ACL");

  auto wrong_key = b.send("main", Json{{"key", "guess"}, {"cmd", "say_hello_there"}, {"args", Json::object()}});
  EXPECT_EQ(wrong_key.error(), "Command say_hello_there called with an invalid invoke key");
  auto no_key = b.send("main", Json{{"cmd", "say_hello_there"}});
  EXPECT_FALSE(no_key.has_value());
  auto foreign = b.send("main", Json{{"key", "secret"}, {"cmd", "say_hello_there"}}, "https://example.org/");
  EXPECT_EQ(foreign.error(), "Command say_hello_there not allowed from this origin");
  auto lookalike = b.send("main", Json{{"key", "secret"}, {"cmd", "say_hello_there"}}, "vxl://localhost.evil/");
  EXPECT_FALSE(lookalike.has_value());
  EXPECT_FALSE(b.send("main", Json("not an object")).has_value());
}

// A page can post any text; one nested 100,000 deep used to end the process with a stack
// overflow while its arguments were copied.
TEST(Bridge, DeeplyNestedMessageIsRefusedWithItsSentence) {
  Bridge b;
  auto nested = [](std::size_t depth) {
    return R"({"key":"secret","cmd":"say_hello_there","args":{"a":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
  };
  EXPECT_EQ(b.send_text("main", nested(100000)).error(), "Invalid bridge message: JSON nested deeper than 256 levels");
  // The message and its arguments are two of the 256 levels.
  EXPECT_EQ(b.send_text("main", nested(254)).value(), (Json{{"hello", "main"}}));
  EXPECT_EQ(b.send_text("main", nested(255)).error(), "Invalid bridge message: JSON nested deeper than 256 levels");
}

// Arguments of 100,000 keys held the main thread for 25 s before any check; they are refused
// with the sentence at once, and the bridge answers the next call.
TEST(Bridge, AnObjectOfTooManyKeysIsRefusedWithItsSentence) {
  Bridge b;
  std::string args = "{";
  for (int i = 0; i < 100000; ++i) args += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  auto message = R"({"key":"secret","cmd":"say_hello_there","args":)" + args + "}}";
  EXPECT_EQ(b.send_text("main", message).error(), "Invalid bridge message: JSON object has more than 10000 members");
  EXPECT_EQ(b.call("main", "say_hello_there").value(), (Json{{"hello", "main"}}));
}

// A message past the cap is refused by its size before anything reads it (a 300 MB array
// under a wrong key took the program past 6 GiB); one just below is read.
TEST(Bridge, AMessageOverItsCapIsRefusedBeforeItIsRead) {
  Bridge b;
  auto padded = [](std::size_t size) {
    std::string head = R"({"key":"secret","cmd":"say_hello_there","args":{"pad":")";
    return head + std::string(size - head.size() - 3, 'x') + "\"}}";
  };
  EXPECT_EQ(b.send_text("main", padded(kMaxBridgeMessage + 1)).error(),
            "Invalid bridge message: it carries 32.0 MiB, more than the 32 MiB one call may carry");
  std::optional<vxl::Result<vxl::Json>> answer;
  b.shell.bridge_message("main", "vxl://localhost/index.html", padded(kMaxBridgeMessage),
                         [&](const vxl::Result<vxl::Json>& a) { answer = a; });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!answer && std::chrono::steady_clock::now() < until) {
    b.shell.main_queue().drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value(), (Json{{"hello", "main"}}));
}

// Large messages are read off the main thread, yet every call is routed in the order the page
// sent it: a small call after a large one does not overtake it.
TEST(Bridge, CallsAreRoutedInTheOrderTheyCameWhateverTheirSize) {
  Bridge b;
  std::vector<int> routed;
  b.own.add("note", Mode::Sync, [&](Call& c) -> vxl::Result<vxl::Json> {
    routed.push_back(c.args().at("n").get<int>());
    return Json(nullptr);
  });
  int answered = 0;
  for (int n = 0; n < 6; ++n) {
    Json args{{"n", n}};
    if (n % 3 == 0) args["pad"] = std::string(kBridgeReadOnMain * (n + 1), 'x');
    Json message{{"key", "secret"}, {"cmd", "note"}, {"args", args}};
    b.shell.bridge_message("main", "vxl://localhost/index.html", message.dump(),
                           [&](const vxl::Result<vxl::Json>&) { ++answered; });
  }
  for (int i = 0; i < 2000 && answered < 6; ++i) {
    b.shell.main_queue().drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(routed, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Under a process limit that leaves no thread to make, a waiting call is answered with the
// sentence; it used to end the process with an uncaught std::system_error (SIGABRT).
TEST(Bridge, ACallWithoutAThreadToRunOnIsAnsweredWithTheSentence) {
  if (::geteuid() != 0) GTEST_SKIP() << "drops to uid 65534, which needs root";
  Bridge b;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As setpriv --reuid=65534 --regid=65534 --clear-groups; the limit counts every thread of
    // that user, so one already leaves none to make.
    rlimit one{1, 1};
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0 || ::setrlimit(RLIMIT_NPROC, &one) != 0)
      ::_exit(3);
    try {
      auto answer = b.call("log", "say_hello_later");
      bool refused = !answer && answer.error().starts_with("cannot start a task: ");
      ::_exit(refused ? 0 : 1);
    } catch (...) {
      ::_exit(2);  // what escapes here ended the program
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Bridge, EventsOfASynchronousBodyReachThePageBeforeItsAnswer) {
  Bridge b;
  b.backend->clear_delivered();
  std::vector<std::string> order;
  b.shell.bridge_message("main", "vxl://localhost/", Json{{"key", "secret"}, {"cmd", "say_hello_there"}}.dump(),
                         [&](const vxl::Result<vxl::Json>&) {
                           order.push_back("answer after " + std::to_string(b.backend->delivered().size()) + " events");
                         });
  b.shell.main_queue().drain();
  b.shell.main_queue().drain();
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0], "answer after 1 events");
  EXPECT_EQ(b.backend->delivered()[0].event, "greeting://sent");
}

TEST(Bridge, PagesThatInterceptClosingAreAskedFirst) {
  Bridge b;
  EXPECT_EQ(b.call("log", "__shell|close_intercept", {{"intercept", true}}).value(), Json(nullptr));
  b.backend->clear_delivered();
  ASSERT_TRUE(b.shell.windows().close("log"));
  b.shell.main_queue().drain();
  EXPECT_TRUE(b.shell.windows().exists("log"));
  ASSERT_EQ(b.backend->delivered().size(), 1u);
  EXPECT_EQ(b.backend->delivered()[0].event, "window://close-requested");
  auto id = b.backend->delivered()[0].payload["id"];
  // Another window cannot answer for it; a prevented answer keeps it open.
  b.call("main", "__shell|close_answer", {{"id", id}, {"prevent", false}});
  EXPECT_TRUE(b.shell.windows().exists("log"));
  b.call("log", "__shell|close_answer", {{"id", id}, {"prevent", false}});
  EXPECT_FALSE(b.shell.windows().exists("log"));
  EXPECT_EQ(b.call("main", "__shell|close_intercept", {{"intercept", "yes"}}).error(),
            "invalid args `intercept` for command `__shell|close_intercept`: invalid type: string \"yes\", expected a "
            "boolean");
}

TEST(Bridge, AnEndedPageNoLongerHoldsCloseRequests) {
  Bridge b;
  ASSERT_TRUE(b.call("log", "__shell|close_intercept", {{"intercept", true}}));
  ASSERT_TRUE(b.shell.windows().close("log"));  // held for the page, which never answers
  b.shell.main_queue().drain();
  ASSERT_TRUE(b.shell.windows().exists("log"));
  b.shell.window_event(WindowEvent{"log", WindowEventKind::PageEnded});
  b.shell.main_queue().drain();
  // The page that asked is gone: closing closes, whatever the page after it does.
  ASSERT_TRUE(b.shell.windows().close("log"));
  b.shell.main_queue().drain();
  EXPECT_FALSE(b.shell.windows().exists("log"));
}

TEST(Bridge, AnEndedPageIsLoadedAgainAndGetsBackWhatItKept) {
  Bridge b;
  Json selection{{"paths", {"/home/u/clip.mp4"}}, {"target", "webm"}};
  ASSERT_EQ(b.call("main", "__shell|keep_page_state", {{"state", selection}}).value(), Json(nullptr));
  EXPECT_EQ(b.call("main", "__shell|page_recovery").value(), (Json{{"reloaded", false}, {"state", selection}}));

  b.backend->end_page("main");
  b.shell.main_queue().drain();
  EXPECT_EQ(std::count(b.backend->requests().begin(), b.backend->requests().end(), "reload_page main"), 1);
  EXPECT_EQ(b.call("main", "__shell|page_recovery").value(), (Json{{"reloaded", true}, {"state", selection}}));
  // Only the page that came back is told so; another window kept nothing.
  EXPECT_EQ(b.call("main", "__shell|page_recovery").value()["reloaded"], Json(false));
  EXPECT_EQ(b.call("log", "__shell|page_recovery").value(), (Json{{"reloaded", false}, {"state", nullptr}}));

  // A state over the bound is refused and the one kept before stays.
  std::string big(1 << 20, 'x');
  EXPECT_EQ(b.call("main", "__shell|keep_page_state", {{"state", big}}).error(),
            "The page state of 1048578 bytes is over the limit of 1048576 bytes");
  EXPECT_EQ(b.call("main", "__shell|page_recovery").value()["state"], selection);

  // A window built anew under the label starts with nothing.
  ASSERT_TRUE(b.shell.windows().destroy("main"));
  WindowConfig definition;
  definition.label = "main";
  ASSERT_TRUE(b.shell.windows().build(definition));
  EXPECT_EQ(b.call("main", "__shell|page_recovery").value(), (Json{{"reloaded", false}, {"state", nullptr}}));
}

// The files a page stopped listing hold their bytes until its script objects are collected.
TEST(Bridge, APageThatListsFewerFilesIsAskedToCollect) {
  Bridge b;
  auto keep = [&](std::string_view label, std::vector<std::string> paths) {
    ASSERT_TRUE(b.call(std::string(label), "__shell|keep_page_state",
                       {{"state", Json{{"paths", paths}, {"target", nullptr}}}}));
  };
  auto asked = [&] {
    return std::count(b.backend->requests().begin(), b.backend->requests().end(), "collect_page main");
  };
  keep("main", {"/a.jpg", "/b.jpg", "/c.jpg"});
  keep("main", {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg"});
  EXPECT_EQ(asked(), 0);
  keep("main", {"/a.jpg", "/b.jpg"});
  EXPECT_EQ(asked(), 1);
  // A new selection in place of the old one, longer as it may be.
  keep("main", {"/e.jpg", "/f.jpg", "/g.jpg"});
  EXPECT_EQ(asked(), 2);
  keep("main", {});
  EXPECT_EQ(asked(), 3);
  keep("main", {});
  // Another window's list is its own.
  keep("log", {"/x.jpg"});
  EXPECT_EQ(asked(), 3);
  EXPECT_EQ(std::count(b.backend->requests().begin(), b.backend->requests().end(), "collect_page log"), 0);
}

TEST(Bridge, APageThatEndsAtEveryLoadIsGivenUpOnWithASentence) {
  Bridge b;
  for (int i = 0; i < 6; ++i) {
    b.backend->end_page("main");
    b.shell.main_queue().drain();
  }
  const auto& requests = b.backend->requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "reload_page main"), 3);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), std::string("show_page_failure main: ") + kPageGivenUp), 3)
      << "each later end finds the window still saying so";
  EXPECT_TRUE(b.shell.windows().exists("main"));
}

TEST(PageRecovery, ReloadsInARowAreBoundedAndAPageThatLastedStartsAfresh) {
  using namespace std::chrono_literals;
  PageRecovery recovery({.reloads = 3, .settle = 60s});
  auto t0 = PageRecovery::Clock::time_point{} + 1000s;
  struct End {
    std::chrono::seconds at;
    PageRecovery::Step step;
  };
  using enum PageRecovery::Step;
  const std::vector<End> ends{
      {0s, Reload},   {10s, Reload},  {20s, Reload},  {30s, GiveUp},  // ends at every load
      {31s, GiveUp},                                                  // a given-up window stays given up
      {200s, Reload},                                                 // until a page lasts: a new row
      {261s, Reload}, {330s, Reload}, {400s, Reload},                 // ends over a minute apart never add up
  };
  for (const auto& end : ends)
    EXPECT_EQ(recovery.page_ended("main", t0 + end.at), end.step) << "end at " << end.at.count() << " s";
  EXPECT_EQ(recovery.page_ended("settings", t0 + 401s), Reload) << "windows count apart";
}

TEST(Bridge, DropsReachThePageAsTheDragDropEvent) {
  Bridge b;
  std::vector<std::string> seen;
  b.shell.set_drop_handler([&](const WindowEvent& e) { seen = e.paths; });
  b.backend->clear_delivered();
  WindowEvent drop{"main", WindowEventKind::DragDrop};
  drop.paths = {"/home/u/a|b.wav", "/home/u/é.mp3"};
  b.shell.window_event(drop);
  b.shell.main_queue().drain();
  EXPECT_EQ(seen, drop.paths);
  ASSERT_EQ(b.backend->delivered().size(), 1u);
  EXPECT_EQ(b.backend->delivered()[0].event, "window://drag-drop");
  EXPECT_EQ(b.backend->delivered()[0].payload["paths"], Json(drop.paths));
}

TEST(Bridge, ExitDestroysWindowsBeforeFlushingAndTheLastWindowEndsTheLoop) {
  {
    Bridge b;
    b.shell.add_exit_step([&] { b.hook_events.push_back("flush"); });
    b.shell.exit(3);
    EXPECT_EQ(b.shell.exit_code(), 3);
    ASSERT_EQ(b.hook_events.size(), 3u);
    EXPECT_EQ(b.hook_events.back(), "flush");
    EXPECT_TRUE(b.hook_events[0].starts_with("destroyed"));
    EXPECT_TRUE(b.shell.windows().labels().empty());
  }
  {
    Bridge b;
    b.shell.add_exit_step([&] { b.hook_events.push_back("flush"); });
    ASSERT_TRUE(b.shell.windows().destroy("log"));
    EXPECT_EQ(b.hook_events.back(), "destroyed log");
    ASSERT_TRUE(b.shell.windows().close("main"));
    EXPECT_EQ(b.hook_events, (std::vector<std::string>{"destroyed log", "close main", "destroyed main", "flush"}));
    EXPECT_EQ(b.shell.exit_code(), 0);
  }
}

// Answers and events reach the page as string literals inside evaluated scripts. JSON alone
// leaves U+2028 and U+2029 raw (which end a literal in older script engines) and "</script>"
// as it is; the literal must also read back as exactly the text.
TEST(BridgeScript, TextsAreSafeLiteralsThatReadBackUnchanged) {
  const std::string texts[] = {
      "plain",
      "line\xE2\x80\xA8sep\xE2\x80\xA9para",
      "</script><script>alert(1)</script>",
      "quote \" backslash \\ tick ` dollar ${x} newline \n nul " + std::string(1, '\0') + " end",
      "\xF0\x9F\x98\x80 \xC3\xA9",
      std::string(3 << 20, 'x') + "\xE2\x80\xA8",
  };
  for (const auto& text : texts) {
    auto literal = script_string(text);
    EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(literal.find("\xE2\x80\xA9"), std::string::npos);
    EXPECT_EQ(literal.find("</"), std::string::npos);
    EXPECT_EQ(literal.find('\n'), std::string::npos);
    EXPECT_EQ(Json::parse(literal).get<std::string>(), text) << text.substr(0, 40);
  }
  // Invalid UTF-8 becomes U+FFFD instead of failing the answer.
  EXPECT_EQ(Json::parse(script_string("a\xFF"
                                      "b"))
                .get<std::string>(),
            "a\xEF\xBF\xBD"
            "b");

  auto envelope = answer_envelope(std::string(R"({"t":"\u2028"})"));
  EXPECT_EQ(envelope, R"({"ok":{"t":"\u2028"}})");
  EXPECT_EQ(answer_envelope(std::unexpected(std::string("No \"file\""))), R"({"err":"No \"file\""})");
  EXPECT_EQ(answer_script(7, "k2-3", envelope),
            "window.__VXL__ && window.__VXL__._answer(7,\"k2-3\"," + script_string(envelope) + ");");
}

TEST(BridgeScript, APostedCallNeedsThePageScriptsIdInFront) {
  auto call = read_posted_call("1a2b-7\n{\"cmd\":\"x\"}");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, "1a2b-7");
  EXPECT_EQ(call->message, R"({"cmd":"x"})");
  EXPECT_EQ(read_posted_call("a-1\n")->message, "");
  for (std::string refused : {std::string(R"({"cmd":"x"})"), std::string("\n{}"), std::string("A-1\n{}"),
                              std::string("a\"-1\n{}"), std::string("a 1\n{}"), std::string(65, 'a') + "\n{}"})
    EXPECT_FALSE(read_posted_call(refused)) << refused;
  EXPECT_TRUE(read_posted_call(std::string(64, 'a') + "\n{}"));
}
