// The smaller components: path helpers, OS and application facts, events, the opener's
// address scope, HTTP fetches, message dialogs and the calling window's operations.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "components_fixture.hpp"
#include "shell/components/curl_library.hpp"
#include "shell/components/dialogs.hpp"
#include "shell/components/path_text.hpp"

using namespace vxl::shell;
using vxl::Json;

// Checks the path, label and library helpers as plain functions, and the operations through a
// Components shell, where a call goes in as a page's message and the grants apply. The fixture's
// call() drains the main queue until the answer arrives. Dialogs take prepared answers from a file
// named by an environment variable, which is set before the shell is built. The HTTP test runs its
// own server on the loopback, so it needs no outside network.
TEST(Paths, TextHelpers) {
  struct Case {
    const char* path;
    const char* normal;
    const char* dir;
    const char* base;
    const char* ext;
  };
  // normalize drops empty and "." parts and lets ".." cancel the part before it. At the root ".."
  // vanishes, so "/../x" gives "/x"; in a relative path the surplus stays, so "a/../../b/" gives
  // "../b". dirname cuts the text as it stands and normalizes nothing. The extension comes without
  // its dot and from the last dot only, and the leading dot of ".bashrc" starts none.
  const Case cases[] = {
      {"/a//b/./c/../d.tar.gz", "/a/b/d.tar.gz", "/a//b/./c/..", "d.tar.gz", "gz"},
      {"/../x", "/x", "/..", "x", ""},
      {"a/../../b/", "../b", "a/../..", "b", ""},
      {"/a", "/a", "/", "a", ""},
      {"/", "/", "/", "", ""},
      {"a", "a", ".", "a", ""},
      {"", ".", ".", "", ""},
      {"/home/u/.bashrc", "/home/u/.bashrc", "/home/u", ".bashrc", ""},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(paths::normalize(k.path), k.normal) << k.path;
    EXPECT_EQ(paths::dirname(k.path), k.dir) << k.path;
    EXPECT_EQ(paths::basename(k.path), k.base) << k.path;
    EXPECT_EQ(paths::extname(k.path), k.ext) << k.path;
  }
  EXPECT_EQ(paths::basename("/x/photo.png", ".png"), "photo");
  // A suffix that makes up the whole name is kept, as the result would otherwise be empty.
  EXPECT_EQ(paths::basename("/x/.png", ".png"), ".png");
  // Empty parts are skipped and the joined path is normalized, so "a/../b" shrinks to "b".
  EXPECT_EQ(paths::join({"/tmp", "", "a/../b", "c"}), "/tmp/b/c");
  // An absolute part discards everything before it, including the working folder.
  EXPECT_EQ(paths::resolve({"x", "/abs", "y"}, "/cwd"), "/abs/y");
  EXPECT_EQ(paths::resolve({"x", "../y"}, "/cwd"), "/cwd/y");
  // The encoding and the modifier are cut off and the underscore becomes a hyphen. "C" and "POSIX"
  // name no language and give an empty tag.
  for (auto [posix, tag] : {std::pair{"de_AT.UTF-8@euro", "de-AT"}, std::pair{"pt_BR", "pt-BR"}, std::pair{"fr", "fr"},
                            std::pair{"C.UTF-8", ""}, std::pair{"POSIX", ""}})
    EXPECT_EQ(paths::locale_tag(posix), tag) << posix;
}

TEST(Dialogs, ButtonTextsShowTheirUnderscores) {
  EXPECT_EQ(literal_button_label("Save as my_file.mp3"), "Save as my__file.mp3");
  // Every underscore is doubled, even in a pair; a pair is not taken as already escaped.
  EXPECT_EQ(literal_button_label("__"), "____");
  EXPECT_EQ(literal_button_label("Cancel"), "Cancel");
  EXPECT_EQ(literal_button_label(""), "");
}

TEST(Components, FactsFoldersAndEvents) {
  Components c;
  EXPECT_EQ(c.call("log", "plugin:app|name").value(), Json("Vextrel"));
  EXPECT_EQ(c.call("log", "plugin:app|version").value(), Json("2.0.0"));
  EXPECT_EQ(c.call("log", "plugin:app|identifier").value(), Json("co.vextrel.converter"));
  // These values hold only on x86-64 Linux.
  EXPECT_EQ(c.call("log", "plugin:os|platform").value(), Json("linux"));
  EXPECT_EQ(c.call("log", "plugin:os|family").value(), Json("unix"));
  EXPECT_EQ(c.call("log", "plugin:os|arch").value(), Json("x86_64"));
  EXPECT_EQ(c.call("log", "plugin:os|exe_extension").value(), Json(""));
  EXPECT_EQ(c.call("main", "plugin:path|resolve_directory", {{"directory", "temp"}, {"path", "a/b.txt"}}).value(),
            Json(c.temp + "/a/b.txt"));
  // A path that would leave the base folder is refused, and the message repeats it as it was sent.
  EXPECT_EQ(c.call("main", "plugin:path|resolve_directory", {{"directory", "temp"}, {"path", "../x"}}).error_or(""),
            "Invalid relative path ../x");
  EXPECT_EQ(c.call("main", "plugin:path|resolve_directory", {{"directory", "music"}}).error_or(""),
            "Unknown base directory music");

  ASSERT_TRUE(c.call("main", "plugin:event|emit_to", {{"target", "log"}, {"event", "x://one"}, {"payload", 1}}));
  // Emitting to a window that does not exist succeeds and reaches nobody; the checks below would
  // show a stray delivery to "log" or "main".
  ASSERT_TRUE(c.call("main", "plugin:event|emit_to", {{"target", "absent"}, {"event", "x://one"}}));
  ASSERT_TRUE(c.call("main", "plugin:event|emit", {{"event", "x://all"}}));
  EXPECT_EQ(c.events("log", "x://one"), std::vector<Json>{1});
  EXPECT_TRUE(c.events("main", "x://one").empty());
  // An event sent without a payload arrives as null, once in each window.
  for (const char* label : {"main", "log", "settings"})
    EXPECT_EQ(c.events(label, "x://all"), std::vector<Json>{nullptr});
}

TEST(Components, OpenerAndHttpKeepToTheirAddressScopes) {
  Components c;
  // The fixture's error_or ignores its argument and gives "answered ..." on success, so an address
  // let through by mistake shows up in the failure text.
  EXPECT_EQ(c.call("main", "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).error_or(""),
            "Not allowed to open url file:///etc/passwd");
  // The shell component's open refuses with the same sentence as the opener.
  EXPECT_EQ(c.call("settings", "plugin:shell|open", {{"path", "javascript:alert(1)"}}).error_or(""),
            "Not allowed to open url javascript:alert(1)");
  // The refusal names the command and not the address: "settings" has no grant for this operation.
  EXPECT_EQ(c.call("settings", "plugin:opener|open_url", {{"url", "https://example.invalid/"}}).error_or(""),
            "Command plugin:opener|open_url not allowed by ACL");
  EXPECT_EQ(c.call("main", "plugin:http|fetch", {{"requestId", "r0"}, {"url", "file:///etc/passwd"}}).error_or(""),
            "url not allowed on the configured scope: file:///etc/passwd");
  EXPECT_EQ(c.call("main", "plugin:opener|reveal_item_in_dir", {{"paths", {"/no/such/file"}}}).error_or(""),
            "Path does not exist: /no/such/file");
}

// One HTTP server connection on the loopback: answers a redirect to a file address on the
// first path, a small body otherwise.
TEST(Components, FetchAnswersTheHeadAndKeepsTheBodyForTheChannel) {
  // The port is left at zero, so the system picks a free one; getsockname writes it back into
  // `address`, from which the base address is built.
  int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  ::listen(server, 4);
  std::thread serve([server] {
    // Two connections, one for each fetch below that reaches the server. Another fetch needs a
    // higher count, and with fewer fetches the join at the end would wait forever.
    for (int i = 0; i < 2; ++i) {
      int client = ::accept(server, nullptr, nullptr);
      if (client < 0) return;
      // Zero-filled and read one byte short, so the request always ends in a zero byte and can be
      // viewed as text.
      char request[4096] = {0};
      (void)::recv(client, request, sizeof request - 1, 0);
      // The image body is five bytes, the byte 0x89 and "PNG!", matching its Content-Length.
      std::string reply = std::string_view(request).starts_with("GET /redirect")
                              ? "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n"
                              : "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5\r\n\r\n\x89PNG!";
      (void)::send(client, reply.data(), reply.size(), 0);
      ::close(client);
    }
  });
  auto base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  Components c;
  // The answer holds only the status, address and headers; the body waits under the request id
  // "r1" until it is read.
  auto head = c.call("main", "plugin:http|fetch", {{"requestId", "r1"}, {"url", base + "/image.png"}});
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ((*head)["status"], 200);
  EXPECT_EQ((*head)["statusText"], "OK");
  EXPECT_EQ((*head)["url"], base + "/image.png");
  EXPECT_EQ((*head)["headers"][0], Json::array({"Content-Type", "image/png"}));
  // The body goes over the binary channel because 0x89 cannot start a UTF-8 character and so would
  // not fit in a JSON text.
  auto body = c.channel("main", "GET", "http", "fetch_read_body", {{"requestId", "r1"}});
  EXPECT_EQ(body.status, 200);
  EXPECT_EQ(body.body, "\x89PNG!");
  // Read once: the body is released.
  EXPECT_EQ(c.channel("main", "GET", "http", "fetch_read_body", {{"requestId", "r1"}}).body, "Unknown request r1");
  // A redirect may not leave http and https.
  auto redirected = c.call("main", "plugin:http|fetch", {{"requestId", "r2"}, {"url", base + "/redirect"}});
  EXPECT_FALSE(redirected);
  // Only the opening is compared, since the reason after it is not fixed here.
  EXPECT_TRUE(redirected.error_or("").starts_with("Couldn’t fetch " + base + "/redirect: ")) << redirected.error_or("");
  // Cancelling an unknown request counts as success.
  EXPECT_TRUE(c.call("main", "plugin:http|fetch_cancel", {{"requestId", "unknown"}}));
  serve.join();
  ::close(server);
}

// libcurl is loaded on first use, once for the process; a library that cannot serve answers a
// sentence naming it and the loader's reason instead of crashing.
TEST(CurlLibrary, LoadsOnceAndNamesALibraryThatCannotServe) {
  auto first = curl_api();
  ASSERT_TRUE(first) << first.error();
  auto again = curl_api();
  ASSERT_TRUE(again);
  // Equal pointers show that the second call reused the first load.
  EXPECT_EQ(*first, *again);
  CurlEasy easy((*first)->easy_init(), {*first});
  EXPECT_TRUE(easy);

  struct Case {
    const char* library;
    std::string_view opening;
  };
  // The rows cover two stages of failure: a library that cannot be opened, and one that opens but
  // lacks the function named in the message.
  const Case cases[] = {
      {"libvxl-absent.so.0", "Couldn't load the HTTP library libvxl-absent.so.0: "},
      // Loads, but holds none of libcurl's functions.
      {"libc.so.6", "The HTTP library libc.so.6 lacks curl_easy_init: "},
  };
  for (const auto& k : cases) {
    auto loaded = load_curl_library(k.library);
    ASSERT_FALSE(loaded) << k.library;
    EXPECT_TRUE(loaded.error().starts_with(k.opening)) << loaded.error();
    // The text must go on past the opening, so an empty loader reason fails here.
    EXPECT_GT(loaded.error().size(), k.opening.size()) << "no reason given: " << loaded.error();
  }
}

// A page's alert has one button and a confirmation two; only the first (OK) confirms, and the
// answer arrives on the main thread.
TEST(Components, PageAlertsAndConfirmationsAnswerFromTheQueue) {
  Scratch s;
  // One line answers one dialog, in order: 0 is the first button, 1 the second, null a closed
  // dialog. The five lines match the five ask() calls below.
  auto answers = s.file("answers.txt", "0\n1\nnull\n1\n0\n");
  ::setenv("VXL_TEST_DIALOG_ANSWERS", answers.c_str(), 1);
  // The variable is removed right after this line, so the answers have to be picked up while the
  // shell is being built.
  Components c;
  ::unsetenv("VXL_TEST_DIALOG_ANSWERS");
  auto ask = [&](bool confirmation) {
    std::optional<bool> confirmed;
    bool on_main = false;
    answer_script_dialog(c.shell, ScriptDialog{"main", "Vextrel", "Sure?", confirmation}, [&](bool yes) {
      on_main = c.shell.on_main_thread();
      confirmed = yes;
    });
    // Draining runs the work queued for the main thread, here for about five seconds at least
    // before giving up. Without an answer `confirmed` stays empty, which equals neither true nor
    // false, so the expectation fails.
    for (int i = 0; i < 5000 && !confirmed; ++i) {
      c.shell.main_queue().drain();
      if (!confirmed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(on_main);
    return confirmed;
  };
  EXPECT_EQ(ask(true), true);
  EXPECT_EQ(ask(true), false);   // Cancel
  EXPECT_EQ(ask(true), false);   // closed
  EXPECT_EQ(ask(false), false);  // an alert has no second button
  EXPECT_EQ(ask(false), true);
}

TEST(Components, MessageDialogsAndTheCallingWindow) {
  Scratch s;
  // The two refused calls below show no dialog and use up no line, so "1" goes to the Yes/No
  // question and "7" to the last one.
  auto answers = s.file("answers.txt", "1\n7\n");
  ::setenv("VXL_TEST_DIALOG_ANSWERS", answers.c_str(), 1);
  Components c;
  ::unsetenv("VXL_TEST_DIALOG_ANSWERS");
  EXPECT_EQ(
      c.call("settings", "plugin:dialog|message", {{"message", "Sure?"}, {"buttons", Json::array()}}).error_or(""),
      "A message dialog needs one to three buttons");
  EXPECT_EQ(c.call("settings", "plugin:dialog|message", {{"message", "Sure?"}, {"buttons", {"a", "b", "c", "d"}}})
                .error_or(""),
            "A message dialog needs one to three buttons");
  // The answer is the button's index counted from zero, so 1 means "No".
  EXPECT_EQ(c.call("settings", "plugin:dialog|message", {{"message", "Sure?"}, {"buttons", {"Yes", "No"}}}).value(),
            Json(1));
  // An answer naming no button counts as closing the dialog.
  EXPECT_EQ(c.call("settings", "plugin:dialog|message", {{"message", "Sure?"}, {"buttons", {"OK"}}}).value(),
            Json(nullptr));

  ASSERT_TRUE(c.call("log", "plugin:window|set_title", {{"title", "Log — 3 files"}}));
  EXPECT_EQ(c.call("log", "plugin:window|title").value(), Json("Log — 3 files"));
  // The title may be set from "log" but not from "main": the grant depends on the calling window.
  EXPECT_EQ(c.call("main", "plugin:window|set_title", {{"title", "x"}}).error_or(""),
            "Command plugin:window|set_title not allowed by ACL");
  // No label is passed, so the window that calls is the one destroyed; "log" stays open.
  ASSERT_TRUE(c.call("settings", "plugin:window|destroy"));
  EXPECT_FALSE(c.shell.windows().exists("settings"));
  EXPECT_TRUE(c.shell.windows().exists("log"));
}
