// The tool installation against a loopback HTTPS server (tests/support/loopback_http.py) with a
// throw-away CA, a test-signed catalogue and stand-in tool archives: catalogue loads and their
// budget, tool downloads with every fault the server plays, whole install runs with their
// events, cancellation and what is left on disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "conversion_jobs/bounded_run.hpp"
#include "shell/command.hpp"
#include "shell/components/store.hpp"
#include "tool_install/catalogue_fetch.hpp"
#include "tool_install/commands.hpp"
#include "tool_install/dependency_download.hpp"
#include "tool_install/detection.hpp"
#include "platform/random_names.hpp"
#include "tool_install/file_io.hpp"
#include "tool_install/http_transfer.hpp"
#include "tool_install/install_queue.hpp"
#include "tool_install/install_run.hpp"
#include "tool_install/receipts.hpp"
#include "tool_install/tool_download.hpp"
#include "time_scale.hpp"
#include "tool_install_fixture.hpp"
#include "platform/result.hpp"

namespace {

using namespace vxl::tool_install;
using namespace std::chrono_literals;
using vxl::Json;
using vxl::testing::HomeScope;
using vxl::testing::read_text;
using vxl::testing::RecordingApp;
using vxl::testing::ScratchDir;
using vxl::testing::SigningKey;
using vxl::testing::TestEntry;
using vxl::testing::TestFormat;
using vxl::testing::tree;
using vxl::testing::write_archive;
using vxl::testing::write_text;
namespace fs = std::filesystem;

// One HTTPS server per test process, with its CA given to the client through the network
// test overlay (read once per process, so the server is too).
class Loopback {
 public:
  // Built on the first call and destroyed at process exit, so tests share one server, one root
  // folder and one signing key. Files that one test serves are still there for the next, which is
  // why tests use folders of their own or overwrite what they need.
  static Loopback& get() {
    static Loopback server;
    return server;
  }
  std::string url(std::string_view path) const { return "https://127.0.0.1:" + m_port + "/" + std::string(path); }
  // Stores the bytes under the server's root and returns the address that serves them unchanged.
  // Faults are asked for by calling url() with a prefix such as "stall/" or "status/404/" before
  // the same path. Writing a path again replaces what the server holds.
  std::string file(std::string_view path, std::string_view bytes) const {
    write_text(m_root + "/" + std::string(path), bytes);
    return url(path);
  }
  const SigningKey& key() const { return m_key; }
  ~Loopback() {
    // Without this test, kill() with -1 would signal every process the user may signal. Waiting
    // after the signal reaps the child and makes sure it has ended before the scratch folder
    // member is destroyed.
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

 private:
  // The order matters: the certificate and root come before the server, the server before its
  // port, and the port before the overlay, because url() reads m_port. The environment variable
  // comes last, when the file it points to is complete.
  Loopback() {
    std::string cert = m_scratch / "cert.pem", key = m_scratch / "key.pem";
    // A self-signed certificate, so the same file is both what the server presents and the CA the
    // client is told to accept. The address stands in subjectAltName because that is where clients
    // look for an IP address. The quotes keep the paths whole in the shell.
    std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + cert + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificate");
    m_root = m_scratch / "root";
    fs::create_directories(m_root);
    // The server writes its port to a pipe once it listens; the pipe closes without a port if
    // it ends first. No time limit: a machine as busy as it gets only makes this slower.
    int ready[2];
    // Close-on-exec keeps both original ends out of the Python process; just the copy on
    // descriptor 3 is meant to survive the exec.
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the loopback server");
    // A failed fork needs no branch of its own: the parent closes its write end, reads end of file
    // at once and throws below because no port came.
    m_pid = ::fork();
    if (m_pid == 0) {
      // A suite that crashes takes its server along instead of leaving CTest waiting on it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // dup2 gives a copy without the close-on-exec flag, but does nothing when source and target
      // are the same descriptor. If the pipe already landed on 3, the flag has to be cleared by
      // hand, or the exec would close it.
      if (ready[1] == 3)
        ::fcntl(3, F_SETFD, 0);
      else
        ::dup2(ready[1], 3);
      ::execlp("python3", "python3", VXL_LOOPBACK_SERVER, "--root", m_root.c_str(), "--ready-fd", "3", "--tls",
               cert.c_str(), key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    // The port may come in pieces, so reading goes on until end of file. That can only come
    // because the parent has just closed its own write end. A read interrupted by a signal is
    // tried again; another error ends the loop with what was read so far.
    char buffer[32];
    for (ssize_t got; (got = ::read(ready[0], buffer, sizeof buffer)) != 0;) {
      if (got > 0)
        m_port.append(buffer, static_cast<std::size_t>(got));
      else if (errno != EINTR)
        break;
    }
    ::close(ready[0]);
    while (!m_port.empty() && (m_port.back() == '\n')) m_port.pop_back();
    // An exec that fails ends in _exit(127), which closes the pipe without a byte, so a missing
    // python3 shows up here as well.
    if (m_port.empty()) throw std::runtime_error("the loopback server ended before listening");
    // The fallback base lies under "status/404/", so the second catalogue address fails in a known
    // way. Its surplus slashes are there on purpose: the expected sentence in
    // CatalogueFailureFailsEveryToolAndClosesTheRun has just one before the bundle name.
    Json overlay{{"caBundle", cert},
                 {"toolsManifestUrl", url("right-click/tools/manifest.json")},
                 {"toolsFallbackBaseUrl", url("status/404/fallback///")},
                 {"toolsPublicKey", m_key.public_text()}};
    std::string overlay_file = m_scratch / "net.json";
    write_text(overlay_file, overlay.dump());
    ::setenv("VXL_TEST_NET", overlay_file.c_str(), 1);
  }
  // The destructor's body runs before members are destroyed, so this folder outlives the process
  // that serves from it.
  ScratchDir m_scratch;
  std::string m_root;
  std::string m_port;
  SigningKey m_key;
  // Stays -1 until the fork; the destructor signals positive values only.
  pid_t m_pid = -1;
};

// A tool archive whose program prints `line`, and its catalogue asset.
struct StandIn {
  // What the server hands out. `asset` describes exactly these bytes until a test changes one of
  // its fields to provoke a failure.
  std::string bytes;
  PlatformAsset asset;
};

// The archive is built in a folder that ends with this call, so its bytes are read back into
// memory. `line` lands between single quotes in a shell script and must not contain one. The
// program is marked executable, while the filler keeps the default 0644, which the "no-start" case
// relies on.
StandIn stand_in(const std::string& tool, const std::string& line, std::size_t padding = 0) {
  ScratchDir scratch;
  std::string path = scratch / "a.tar.gz";
  write_archive(path,
                {{tool, TestEntry::Kind::Folder, "", 0755},
                 {tool + "/" + tool, TestEntry::Kind::File, "#!/bin/sh\necho '" + line + "'\n", 0755},
                 // Random bytes do not compress, so the archive is at least this long.
                 {tool + "/filler", TestEntry::Kind::File, vxl::platform::random_alnum(padding)}},
                TestFormat::TarGz);
  StandIn out;
  out.bytes = read_text(path);
  out.asset.version = "1.0";
  out.asset.asset = tool + "-linux.tar.gz";
  // Digest and size are taken from the finished archive, as gzip output and random filler cannot
  // be predicted. For "pandoc" the other fields become "pandoc-linux.tar.gz" and the program path
  // "pandoc/pandoc" inside the archive.
  out.asset.sha256 = sha256_hex(out.bytes);
  out.asset.size = out.bytes.size();
  out.asset.format = "tar.gz";
  out.asset.bin = tool + "/" + tool;
  out.asset.origin = "test";
  return out;
}

// Each asset is entered for the running platform only. An empty map gives a catalogue without
// tools, enough for tests that are about signatures and addresses. `bundle` has to agree with the
// folder given to publish_asset when an asset has no download address of its own.
Manifest catalogue_of(const std::map<std::string, PlatformAsset>& assets, std::string bundle = "tools-test") {
  Manifest m;
  m.schema = 1;
  m.bundle = std::move(bundle);
  m.release_url = "https://example.invalid/release";
  m.sources_url = "https://example.invalid/sources";
  for (const auto& [tool, asset] : assets) {
    ToolEntry entry;
    // The display name differs from the key for two tools, and messages show it: the key "pandoc"
    // leads to "Pandoc was installed but couldn't be started".
    entry.name = tool == "ffmpeg" ? "FFmpeg" : tool == "pandoc" ? "Pandoc" : tool;
    entry.license = "test";
    entry.homepage = "https://example.invalid";
    entry.platforms[std::string(kPlatformKey)] = asset;
    m.tools[tool] = entry;
  }
  return m;
}

// Serves the catalogue where the built-in address (through the overlay) says.
void publish(const Manifest& manifest, std::string_view folder = "right-click/tools") {
  auto& server = Loopback::get();
  // Serialized once, because the signature covers exact bytes: the text that is signed must be the
  // text that is served.
  auto bytes = write_manifest(manifest);
  server.file(std::string(folder) + "/manifest.json", bytes);
  server.file(std::string(folder) + "/manifest.json.sig", server.key().sign(bytes));
}

// The path is the catalogue's folder, then the bundle, then the asset name, for example
// right-click/tools/tools-test/pandoc-linux.tar.gz. An install finds it there without a
// download_url in the catalogue.
std::string publish_asset(const StandIn& tool, const std::string& bundle = "tools-test") {
  return Loopback::get().file("right-click/tools/" + bundle + "/" + tool.asset.asset, tool.bytes);
}

// Members are built in order and destroyed in reverse. HOME is redirected before the application
// exists and restored only after its destructor has joined the running tasks, so a late task
// cannot write into the real home folder.
struct InstallWorld {
  HomeScope home;
  RecordingApp app;
  // A reference into the application's own states, so what a test changes here is what the
  // commands see.
  ToolState& state = app.states().manage<ToolState>();
  InstallWorld() {
    // Starts the server if no test has yet, so that the overlay variable is set before this test's
    // first request.
    Loopback::get();
    state.probe = [](std::string_view tool, const std::string& program) {
      return vxl::conversion_jobs::run_tool_version_probe(tool, program, std::chrono::seconds(30));
    };
    // A stalled body is given up after two seconds, which keeps the fault tests short. A test that
    // needs the stall to last sets a longer time.
    state.download_low_speed_time = 2s;
    app.states().manage<vxl::shell::Stores>(home.scratch() / "data", [](const Json&) {});
  }
  // Works on a copy taken under the application's lock, so it may be called while an install is
  // still recording events.
  std::vector<Json> events(std::string_view name) {
    std::vector<Json> out;
    for (const auto& [event, payload] : app.events())
      if (event == name) out.push_back(payload);
    return out;
  }
  // Polls for the end of the run; the limit only stops a run that never ends.
  Json wait_finished() {
    // Returns null when the limit passes, so callers assert on is_null() before they read fields.
    // The limit is scaled for slow machines, and the newest finished event is the one returned.
    for (auto end = std::chrono::steady_clock::now() + vxl::testing::scaled(240s);
         std::chrono::steady_clock::now() < end;) {
      auto finished = events(kInstallFinishedEvent);
      if (!finished.empty()) return finished.back();
      std::this_thread::sleep_for(50ms);
    }
    return nullptr;
  }
  // What an install leaves in the tools folder, receipts and the downloads folder included.
  std::vector<std::string> left() { return tree(home.tools()); }
};

TEST(ToolNetwork, StatusTextsAndUtf8Sentences) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
  // A code without a registered reason still gets a text, so error sentences never end in a bare
  // number.
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
  struct Case {
    std::string bytes;
    std::optional<std::string> error;
  };
  // "Incomplete" means the text ends inside a character that was valid so far; "invalid" means a
  // wrong byte follows. In "a\xE2\x82z" the lead byte at index 1 wants two more: \x82 fits, "z"
  // does not, so two bytes are bad. After \xED the byte \xA0 is already out of range, so only one
  // is.
  for (const auto& c : std::vector<Case>{
           {"plain", std::nullopt},
           {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt},
           {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
           {"ab\xC3", "incomplete utf-8 byte sequence from index 2"},
           {"a\xE2\x82z", "invalid utf-8 sequence of 2 bytes from index 1"},
           {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
           {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
           {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
       })
    EXPECT_EQ(utf8_error(c.bytes), c.error) << c.bytes;
}

// Requests run side by side, yet the failure told is that of the first one in order: the
// catalogue's own failure, not its signature's, whichever the server answered first.
TEST(ToolNetwork, AFailureIsToldOnceTheRequestsBeforeItHaveEnded) {
  auto& server = Loopback::get();
  server.file("order/body.bin", std::string(1 << 16, 'x'));
  // The first request stalls after half its body until its own time limit; the second fails at once.
  std::vector<BodyRequest> requests{{server.url("stall/order/body.bin"), 1 << 20},
                                    {server.url("status/500/order/other"), 1024}};
  // Starts as true so that the check below proves the call set it to false. The overall deadline
  // is four request timeouts away, so it is the stalled request's own limit that ends it.
  bool timed_out = true;
  auto fetched = fetch_bodies(requests, std::chrono::steady_clock::now() + kCatalogueRequestTimeout * 4, &timed_out);
  ASSERT_FALSE(fetched);
  EXPECT_FALSE(timed_out);
  // The 500 answer is in long before the stall ends, yet the message must begin with the stalled
  // address.
  EXPECT_TRUE(fetched.error().starts_with(server.url("stall/order/body.bin") + ": ")) << fetched.error();
}

TEST(ToolNetwork, CatalogueLoadCachesSharesAndFallsBack) {
  HomeScope home;
  auto& server = Loopback::get();
  ToolState state;
  // The bundle name differs from the configured default, so a comparison with the loaded catalogue
  // cannot be met by the default.
  auto manifest = catalogue_of({{"pandoc", stand_in("pandoc", "pandoc 3").asset}}, "tools-shared");
  publish(manifest, "cat-a");
  BundleConfig config{server.url("cat-a/manifest.json"), server.url("status/404/x/"), "tools-default",
                      server.key().public_text()};
  auto paths = tools_manifest_paths();
  // Kept for the second call below: whether a load is shared depends on when the caller started,
  // not on when it asks.
  auto started = std::chrono::steady_clock::now();
  auto loaded = fetch_tool_catalogue(state, config, paths, started);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, manifest);
  // The disk copy is the exact signed text, and the next line shows that it can be read back under
  // the same key.
  EXPECT_EQ(read_text(paths->catalogue), write_manifest(manifest));
  EXPECT_EQ(load_cached_manifest(paths, config.public_key), manifest);

  // A caller that started before that load ended shares it, even though the server changed.
  server.file("cat-a/manifest.json", "changed");
  // The served text no longer fits its signature, so a real fetch would fail here; the old
  // catalogue can only come from the finished load.
  EXPECT_EQ(fetch_tool_catalogue(state, config, paths, started), manifest);

  // Every address failing: the memory copy stands, silently.
  auto again = fetch_tool_catalogue(state, config, paths, std::chrono::steady_clock::now());
  // This caller started after the load, so it does try the addresses: the first has a text that
  // fails its signature, the second answers 404.
  EXPECT_EQ(again, manifest);

  // Nothing held and nothing cached: the sentences of both addresses, the second built from
  // the default bundle with one "/" after the base.
  ToolState empty;
  // A fresh state has no memory copy, and passing no paths rules out the disk copy, so the failure
  // has nothing to hide behind. The base "base//" must come out as
  // "base/tools-default/manifest.json".
  BundleConfig failing{server.url("status/500/m.json"), server.url("status/404/base//"), "tools-default",
                       server.key().public_text()};
  auto failed = fetch_tool_catalogue(empty, failing, std::nullopt, std::chrono::steady_clock::now());
  EXPECT_EQ(failed.error(), "Couldn't load tool downloads (" + server.url("status/500/m.json") +
                                ": HTTP 500 Internal Server Error; " +
                                server.url("status/404/base/tools-default/manifest.json") + ": HTTP 404 Not Found)");
}

// One valid body is served four times with different signatures: the right one, one by another
// key, one that is not text, and none. Whatever differs in the results therefore comes from the
// signature step.
TEST(ToolNetwork, CatalogueRefusalsNameTheirAddress) {
  auto& server = Loopback::get();
  auto bytes = write_manifest(catalogue_of({}));
  server.file("cat-b/manifest.json", bytes);
  server.file("cat-b/manifest.json.sig", server.key().sign(bytes));
  server.file("cat-c/manifest.json", bytes);
  server.file("cat-c/manifest.json.sig", SigningKey().sign(bytes));
  server.file("cat-d/manifest.json", bytes);
  server.file("cat-d/manifest.json.sig", "\xFF");
  server.file("cat-e/manifest.json", bytes);
  auto key = server.key().public_text();
  // A function instead of a value, so that each fetch gets its full eight seconds however long the
  // earlier ones took.
  auto deadline = [] { return std::chrono::steady_clock::now() + 8s; };
  EXPECT_TRUE(fetch_signed_manifest(server.url("cat-b/manifest.json"), key, deadline()));
  EXPECT_EQ(fetch_signed_manifest(server.url("cat-c/manifest.json"), key, deadline()).error(),
            "The tools manifest signature is invalid");
  // The signature file must be text before it can be decoded, so a stray byte is reported with the
  // UTF-8 sentence and not as an invalid signature.
  EXPECT_EQ(fetch_signed_manifest(server.url("cat-d/manifest.json"), key, deadline()).error(),
            "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(fetch_signed_manifest(server.url("cat-e/manifest.json"), key, deadline()).error(),
            server.url("cat-e/manifest.json.sig") + ": HTTP 404 Not Found");
}

TEST(ToolNetwork, AHangingFirstAddressGetsItsShareAndTheSecondTheRest) {
  auto& server = Loopback::get();
  auto bytes = write_manifest(catalogue_of({}));
  server.file("cat-f/manifest.json", bytes);
  server.file("cat-f/manifest.json.sig", server.key().sign(bytes));
  auto start = std::chrono::steady_clock::now();
  auto fetched = fetch_manifest_with_budget(
      {server.url("stall/cat-f/manifest.json"), server.url("cat-f/manifest.json")}, 3s, server.key().public_text());
  ASSERT_TRUE(fetched) << fetched.error();
  // Three seconds over two addresses make a first share of 1.5 seconds. The stalled address uses
  // up its share, and the second must still succeed in what remains.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);

  // A single address gets the whole budget, and the message lists just that one, with "timed out"
  // as its reason.
  auto both = fetch_manifest_with_budget({server.url("stall/cat-f/manifest.json")}, 1s, server.key().public_text());
  EXPECT_EQ(both.error(), "Couldn't load tool downloads (" + server.url("stall/cat-f/manifest.json") + ": timed out)");
}

TEST(ToolNetwork, CachedCatalogueAnswersAtOnceAndOneRefreshReportsAChange) {
  InstallWorld world;
  auto old_manifest = catalogue_of({{"pandoc", stand_in("pandoc", "pandoc 1").asset}});
  auto new_manifest = catalogue_of({{"pandoc", stand_in("pandoc", "pandoc 2").asset}});
  auto paths = tools_manifest_paths();
  // The cache is filled by hand before the first call. It needs a signature by the configured key,
  // since cached copies are verified when loaded too.
  auto old_bytes = write_manifest(old_manifest);
  write_text(paths->catalogue, old_bytes);
  write_text(paths->signature, Loopback::get().key().sign(old_bytes));
  publish(new_manifest);

  EXPECT_EQ(resolve_tool_bundle(world.app, false), old_manifest);
  EXPECT_EQ(resolve_tool_bundle(world.app, false), old_manifest);  // memory; starts no second refresh
  // The refresh runs on a task of its own, so the test polls, for up to 2400 × 50 ms, or two
  // minutes.
  for (int i = 0; i < 2400 && world.events(kCatalogueChangedEvent).empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(world.events(kCatalogueChangedEvent).size(), 1u);
  // These reads follow as soon as the event is seen, so a refresh must have replaced the memory
  // and disk copies before it reports the change.
  EXPECT_EQ(resolve_tool_bundle(world.app, false), new_manifest);
  EXPECT_EQ(load_cached_manifest(paths, Loopback::get().key().public_text()), new_manifest);
}

TEST(ToolNetwork, DownloadFaultsEachGiveTheirSentenceAndLeaveNothing) {
  auto& server = Loopback::get();
  // The filler makes the body large enough to be cut off or stalled in the middle.
  auto tool = stand_in("ffmpeg", "ffmpeg version 6", 256 * 1024);
  std::string good = server.file("faults/ffmpeg.tar.gz", tool.bytes);
  struct Case {
    std::string path;  // under the server
    std::string error;
  };
  const std::string asset = tool.asset.asset;
  for (const auto& c : std::vector<Case>{
           {"stall/faults/ffmpeg.tar.gz", "Operation too slow"},
           {"truncate/faults/ffmpeg.tar.gz", "transfer closed with"},
           {"corrupt/faults/ffmpeg.tar.gz", "checksum mismatch"},
           {"status/404/faults/ffmpeg.tar.gz", "HTTP 404 Not Found"},
           {"status/500/faults/ffmpeg.tar.gz", "HTTP 500 Internal Server Error"},
           {"loop/faults/ffmpeg.tar.gz", "redirects followed"},
       }) {
    // Each case gets a new home folder, so the listing at the end of the loop shows what this one
    // download left.
    InstallWorld world;
    auto asset_with = tool.asset;
    asset_with.download_url = server.url(c.path);
    auto manifest = catalogue_of({{"ffmpeg", asset_with}});
    // The install step is called directly, without a queue, so the failure comes back as a return
    // value.
    auto done = install_tool(world.app, manifest, "ffmpeg", InstallProgress{"ffmpeg", 0, 1, "downloading"});
    ASSERT_FALSE(done) << c.path;
    EXPECT_TRUE(done.error().starts_with("Couldn't download " + asset + " (" + server.url(c.path) + ": "))
        << done.error();
    // Only a fragment is compared, because several of these texts come from libcurl and carry byte
    // counts or times.
    EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
    // The downloads folder itself stays; a partial file would be listed as a second entry.
    EXPECT_EQ(world.left(), std::vector<std::string>{".downloads"}) << c.path;
  }
}

TEST(ToolNetwork, DownloadRulesAcrossAddresses) {
  auto& server = Loopback::get();
  // The filler keeps the archive well above 1025 bytes, so the unsigned subtractions further down
  // cannot wrap around.
  auto tool = stand_in("pandoc", "pandoc 3", 4096);
  std::string good = server.file("rules/pandoc.tar.gz", tool.bytes);
  ScratchDir scratch;
  std::atomic<bool> cancel{false};
  std::vector<InstallProgress> reports;
  auto sink = [&](const InstallProgress& p) { reports.push_back(p); };
  // Clears the reports first, so a later count covers one download only. The target is
  // "x.partial", and messages name it "x", without the suffix.
  auto download = [&](std::vector<std::string> urls, std::uint64_t size, std::string sha) {
    reports.clear();
    AssetDownload d{std::move(urls), scratch / "x.partial", size, std::move(sha), {}};
    return download_tool_asset(d, cancel, InstallProgress{"pandoc"}, sink);
  };
  const auto n = tool.bytes.size();
  // A truncated or corrupted first address falls through to the second.
  for (auto first : {"truncate/rules/pandoc.tar.gz", "corrupt/rules/pandoc.tar.gz", "redirect/rules/nothing"}) {
    // The good address is itself a redirect, so following one within https is covered as well.
    // Comparing the whole file shows that no bytes of the failed first attempt remain in front of
    // the second body.
    auto ok = download({server.url(first), server.url("redirect/rules/pandoc.tar.gz")}, n, tool.asset.sha256);
    EXPECT_TRUE(ok) << first << ": " << ok.error();
    EXPECT_EQ(read_text(scratch / "x.partial"), tool.bytes);
  }
  // A redirect from https to plain http (another port, where nothing answers) is not followed:
  // the client refuses the scheme instead of trying to connect.
  auto downgraded = download({server.url("tohttp/1/rules/pandoc.tar.gz")}, n, tool.asset.sha256);
  ASSERT_FALSE(downgraded);
  // The quoted scheme is part of the client's refusal. The next check leaves out the first letter
  // so that it matches both "Connect" and "connect".
  EXPECT_NE(downgraded.error().find("\"http\""), std::string::npos) << downgraded.error();
  EXPECT_EQ(downgraded.error().find("onnect"), std::string::npos) << downgraded.error();
  // A body shorter than the size with the right digest is accepted; the cap is size + 1024.
  EXPECT_TRUE(download({good}, n + 100, tool.asset.sha256));
  // A stated size of n - 1024 puts the cap at exactly n, so the body just fits. With n - 1025 the
  // cap is n - 1 and the last byte is too many. That sentence stands alone, without the list of
  // addresses, although two were given.
  EXPECT_TRUE(download({good}, n - 1024, tool.asset.sha256));
  EXPECT_EQ(download({good, good}, n - 1025, tool.asset.sha256).error(), "The download is larger than expected");
  // Upper-case digits never match; both addresses are named in order.
  std::string upper = tool.asset.sha256;
  // The cast keeps toupper() defined for char values that would be negative.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(
      download({good, server.url("status/404/x")}, n, upper).error(),
      "Couldn't download x (" + good + ": checksum mismatch; " + server.url("status/404/x") + ": HTTP 404 Not Found)");
  // One quick body: no "downloading" report of its own, one "verifying".
  ASSERT_TRUE(download({good}, n, tool.asset.sha256));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].phase, "verifying");
  EXPECT_EQ(reports[0].received, n);
  // Only https for an asset's own address.
  AssetDownload plain{{"http://127.0.0.1:1/x"}, scratch / "y.partial", n, tool.asset.sha256, {Schemes::HttpsOnly}};
  auto refused = download_tool_asset(plain, cancel, InstallProgress{}, sink);
  EXPECT_TRUE(refused.error().starts_with("Couldn't download y (http://127.0.0.1:1/x: ")) << refused.error();
}

TEST(ToolNetwork, InstallRunInstallsBothWithReceiptsAndRisingEvents) {
  InstallWorld world;
  auto pandoc = stand_in("pandoc", "pandoc 3.1", 8 * 1024);
  auto ffmpeg = stand_in("ffmpeg", "ffmpeg version 6.1", 24 * 1024);
  publish_asset(pandoc);
  publish_asset(ffmpeg);
  auto manifest = catalogue_of({{"pandoc", pandoc.asset}, {"ffmpeg", ffmpeg.asset}});
  publish(manifest);

  // The request has a repeated tool, one that is not to be installed here, and an order of its
  // own. The queue below shows the result: duplicates and "sips" dropped, and ffmpeg before
  // pandoc.
  ASSERT_TRUE(install_tools(world.app, {"pandoc", "sips", "ffmpeg", "pandoc"}, install_tool));
  auto finished = world.wait_finished();
  ASSERT_FALSE(finished.is_null());
  EXPECT_EQ(finished["queue"], Json({"ffmpeg", "pandoc"}));
  EXPECT_EQ(finished["completed"], Json({"ffmpeg", "pandoc"}));
  EXPECT_EQ(finished["failed"], Json::array());
  EXPECT_EQ(finished["overallPercent"], 100.0);

  // Progress may stand still but not fall, also across the change from one tool to the next. It
  // stops at 99, so 100 is seen only in the finished event.
  double last = 0;
  std::vector<std::string> phases;
  for (const auto& event : world.events(kInstallProgressEvent)) {
    EXPECT_GE(event["overallPercent"].get<double>(), last);
    EXPECT_LE(event["overallPercent"].get<double>(), 99.0);
    last = event["overallPercent"].get<double>();
    phases.push_back(event["tool"].get<std::string>() + ":" + event["phase"].get<std::string>());
  }
  // Each phase appears exactly once, since bodies this small end before a further "downloading"
  // report is due. The second tool starts only after the first is done.
  EXPECT_EQ(phases,
            (std::vector<std::string>{"ffmpeg:downloading", "ffmpeg:verifying", "ffmpeg:installing", "ffmpeg:checking",
                                      "ffmpeg:done", "pandoc:downloading", "pandoc:verifying", "pandoc:installing",
                                      "pandoc:checking", "pandoc:done"}));
  for (const auto& [tool, standin] : {std::pair{"ffmpeg", &ffmpeg}, std::pair{"pandoc", &pandoc}}) {
    auto receipt = read_receipt(tool);
    ASSERT_TRUE(receipt) << tool;
    EXPECT_EQ(receipt->sha256, standin->asset.sha256);
    EXPECT_EQ(receipt->bundle, "tools-test");
    // The catalogue gives the program's path inside the archive; the receipt holds the full path
    // after installation.
    EXPECT_EQ(receipt->bin, world.home.tools() + "/" + tool + "/" + tool);
  }
  auto detected = detect_installed_tools(world.app, false);
  ASSERT_TRUE(detected["ffmpeg"]);
  EXPECT_EQ(detected["ffmpeg"]->source, "bundle");
  ASSERT_TRUE(detected["pandoc"]);
  EXPECT_EQ(detected["pandoc"]->version, "pandoc 3.1");
  // Nothing of the run is left beside the two tools and their receipts.
  for (const auto& entry : world.left())
    EXPECT_TRUE(entry == ".downloads" || entry.starts_with("ffmpeg") || entry.starts_with("pandoc") ||
                entry.starts_with("receipts"))
        << entry;
  EXPECT_EQ(tree(world.home.tools() + "/.downloads"), std::vector<std::string>{});
}

TEST(ToolNetwork, CancelMidBodyEndsTheToolAndSkipsTheRest) {
  InstallWorld world;
  // Longer than the cancel takes, so the stalled body ends through the cancel and not through the
  // two-second limit of the fixture.
  world.state.download_low_speed_time = 30s;
  auto ffmpeg = stand_in("ffmpeg", "ffmpeg version 6", 256 * 1024);
  auto pandoc = stand_in("pandoc", "pandoc 3");
  Loopback::get().file("cancel/ffmpeg.tar.gz", ffmpeg.bytes);
  ffmpeg.asset.download_url = Loopback::get().url("stall/cancel/ffmpeg.tar.gz");
  publish_asset(pandoc);
  // Put straight into memory, so the run needs no catalogue fetch and the first thing it waits on
  // is the stalled body.
  world.state.catalogue.lock().value()->emplace(catalogue_of({{"ffmpeg", ffmpeg.asset}, {"pandoc", pandoc.asset}}));

  ASSERT_TRUE(install_tools(world.app, {"pandoc", "ffmpeg"}, install_tool));
  // The run is going: a second request is refused.
  EXPECT_EQ(install_tools(world.app, {"ffmpeg"}, install_tool).error(), "Tools are already being installed");
  // Gives the download time to get into the body before it is cancelled.
  std::this_thread::sleep_for(700ms);
  world.state.cancel.exchange(true);
  auto finished = world.wait_finished();
  ASSERT_FALSE(finished.is_null());
  // Pandoc is reported as cancelled although it never began; the loop below confirms that no
  // progress event names it.
  EXPECT_EQ(finished["failed"], Json::parse(R"([{"tool":"ffmpeg","error":"cancelled"},
                                                 {"tool":"pandoc","error":"cancelled"}])"));
  auto progress = world.events(kInstallProgressEvent);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back()["phase"], "cancelled");
  EXPECT_EQ(progress.back()["tool"], "ffmpeg");
  for (const auto& event : progress) EXPECT_EQ(event["tool"], "ffmpeg");
  EXPECT_EQ(world.left(), std::vector<std::string>{".downloads"});
  // Read right after the finished event, so the run must be marked as over before that event goes
  // out.
  EXPECT_FALSE(tool_install_state(world.app).running);
}

TEST(ToolNetwork, InstallStepFailuresLeaveNoReceiptAndCleanUp) {
  InstallWorld world;
  auto& server = Loopback::get();
  struct Case {
    std::string name;
    std::function<void(StandIn&)> change;
    std::string error;
  };
  // The first case fails on the format before anything is unpacked to run; the second points `bin`
  // at the filler, a file without the executable bit, so it fails only when the program is
  // started.
  for (const auto& c : std::vector<Case>{
           {"dmg", [](StandIn& s) { s.asset.format = "dmg"; }, "Disk images can only be installed on macOS"},
           {"no-start", [](StandIn& s) { s.asset.bin = "pandoc/filler"; },
            "Pandoc was installed but couldn't be started: "},
       }) {
    auto tool = stand_in("pandoc", "pandoc 3", 16);
    c.change(tool);
    // Each case has its own file name on the server. Both share one home folder, so what the first
    // leaves behind would show in the second.
    tool.asset.download_url = server.file("steps/" + c.name + ".tar.gz", tool.bytes);
    auto done = install_tool(world.app, catalogue_of({{"pandoc", tool.asset}}), "pandoc", InstallProgress{"pandoc"});
    ASSERT_FALSE(done) << c.name;
    EXPECT_TRUE(done.error().starts_with(c.error)) << done.error();
    EXPECT_FALSE(read_receipt("pandoc")) << c.name;
    EXPECT_EQ(tree(world.home.tools() + "/.downloads"), std::vector<std::string>{}) << c.name;
    // The unpacking folder has to go on failure too, not just the downloaded archive.
    for (const auto& entry : world.left()) EXPECT_FALSE(entry.starts_with(".staging")) << entry;
  }
}

TEST(ToolNetwork, CatalogueFailureFailsEveryToolAndClosesTheRun) {
  InstallWorld world;
  // No cache, a catalogue whose signature is not Base64, and a fallback that answers 404.
  Loopback::get().file("right-click/tools/manifest.json", write_manifest(catalogue_of({})));
  // Both files are overwritten because an earlier test in the same process may have published a
  // valid pair there.
  Loopback::get().file("right-click/tools/manifest.json.sig", "not a signature");
  auto started = install_tools(world.app, {"tex", "magick"}, install_tool);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Couldn't load tool downloads (The tools manifest signature is malformed; " +
                                 Loopback::get().url("status/404/fallback/tools-2026.10.0/manifest.json") +
                                 ": HTTP 404 Not Found)");
  // No waiting is needed: the catalogue is loaded before a task is started, so the run is already
  // closed when install_tools returns its error.
  auto finished = world.events(kInstallFinishedEvent);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0]["failed"].size(), 2u);
  // The order is the queue's, not the request's: "tex" was asked for first, yet "magick" leads.
  EXPECT_EQ(finished[0]["failed"][0]["tool"], "magick");
  EXPECT_FALSE(finished[0]["running"].get<bool>());
  EXPECT_TRUE(world.events(kInstallProgressEvent).empty());
  // Listeners are told once that the tools may have changed, even though nothing was installed.
  EXPECT_EQ(world.events(kToolsChangedEvent).size(), 1u);
}

TEST(ToolNetwork, DependencyDownloadTakesOnlyAVerifiedArchiveOverHttps) {
  InstallWorld world;
  auto& server = Loopback::get();
  // Replaces the real tool checks, so the unpacked stub need not behave like FFmpeg. The fixed
  // text also shows that the command returns the check's result as it is.
  world.state.checks = [] { return vxl::Result<std::string>("FFmpeg: a; Pandoc: b; Magick c"); };
  ScratchDir scratch;
  // The outer "bundle/" folder is there to be dropped: the tree below has "ffmpeg/ffmpeg" directly
  // in the tools folder.
  write_archive(
      scratch / "deps.zip",
      {{"bundle/", TestEntry::Kind::Folder}, {"bundle/ffmpeg/ffmpeg", TestEntry::Kind::File, "#!/bin/sh\n", 0755}},
      TestFormat::Zip);
  const std::string bytes = read_text(scratch / "deps.zip");
  // The verified catalogue names the archive (its digest and size) as this computer's FFmpeg.
  PlatformAsset asset;
  asset.version = "1.0";
  asset.asset = "deps.zip";
  asset.sha256 = sha256_hex(bytes);
  asset.size = bytes.size();
  asset.format = "zip";
  asset.bin = "ffmpeg/ffmpeg";
  asset.origin = "test";
  world.state.catalogue.lock().value()->emplace(catalogue_of({{"ffmpeg", asset}}));
  auto zip = server.file("deps/deps.zip", bytes);
  const std::string target = world.home.tools() + "/";

  auto done = download_dependency_archive(world.app, zip, ".vextrel/", "", kDownloadProgressEvent);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, "FFmpeg: a; Pandoc: b; Magick c");
  EXPECT_EQ(tree(world.home.tools()), (std::vector<std::string>{"ffmpeg", "ffmpeg/ffmpeg"}));
  auto events = world.events(kDownloadProgressEvent);
  ASSERT_FALSE(events.empty());
  // The payload is the percentage itself, not an object, and the last one reaches 100.
  EXPECT_EQ(events.back().get<double>(), 100.0);

  // Without a length: the same result, and no progress event.
  world.app.clear_events();
  // The same bytes under another name are accepted: the archive is recognised by digest and size,
  // not by its file name.
  server.file("deps/again.zip", bytes);
  EXPECT_TRUE(download_dependency_archive(world.app, server.url("nolength/deps/again.zip"), ".vextrel/", "",
                                          kDownloadProgressEvent));
  EXPECT_TRUE(world.events(kDownloadProgressEvent).empty());

  struct Case {
    std::string url;
    std::string error;
  };
  // Not in the catalogue: a ZIP of the same size whose bytes differ, and a longer body.
  std::string other = bytes;
  // Flipping one bit keeps the size and changes the digest, so the size check passes and the
  // digest alone has to refuse it.
  other.back() = static_cast<char>(other.back() ^ 1);
  server.file("deps/other.zip", other);
  server.file("deps/long.zip", bytes + "x");
  server.file("nolength/deps/long.zip", bytes + "x");
  // Counts the checks, which would run after unpacking; zero at the end proves that no refused
  // archive got that far.
  int checks = 0;
  world.state.checks = [&checks] {
    ++checks;
    return vxl::Result<std::string>("ran");
  };
  // The cases follow the stages of a download: scheme, status, file name, body, then verification.
  // The longer body is tried with and without an announced length, as without one the excess only
  // shows while reading.
  for (const auto& c : std::vector<Case>{
           {"http://127.0.0.1/deps.zip", "Refused to download http://127.0.0.1/deps.zip: only https addresses"},
           {"ftp://127.0.0.1/x.zip", "Refused to download ftp://127.0.0.1/x.zip: only https addresses"},
           {server.url("status/404/deps.zip"), "Download for  failed with status: 404 Not Found"},
           {server.url("deps/a:b.zip"), "Refused to save the download under the name a:b.zip"},
           {server.url("truncate/deps/deps.zip"), "Error while downloading chunk for : "},
           {server.url("deps/other.zip"), "The archive from " + server.url("deps/other.zip") + " is not a verified"},
           {server.url("deps/long.zip"), "The download for  is larger than any verified tool download"},
           {server.url("nolength/deps/long.zip"), "The download for  is larger than any verified tool download"},
       }) {
    auto failed = download_dependency_archive(world.app, c.url, ".vextrel/", "", kDownloadProgressEvent);
    ASSERT_FALSE(failed) << c.url;
    EXPECT_TRUE(failed.error().starts_with(c.error)) << failed.error();
  }
  // Nothing unverified was unpacked or run, and no refused or cut-off body stays behind.
  EXPECT_EQ(checks, 0);
  // The same two entries as after the first download: the refusals neither added to the installed
  // tools nor removed them.
  EXPECT_EQ(tree(world.home.tools()), (std::vector<std::string>{"ffmpeg", "ffmpeg/ffmpeg"}));

  // Here the archive is verified and unpacked and only the check fails, so the message says where
  // the tools were put as well as why they could not be run.
  world.state.checks = [] { return vxl::Result<std::string>(std::unexpected("FFmpeg check failed: x")); };
  auto failing = download_dependency_archive(world.app, zip, ".vextrel/", "", kDownloadProgressEvent);
  EXPECT_TRUE(
      failing.error().starts_with("Tools downloaded to " + target + " but could not be run: FFmpeg check failed: x."))
      << failing.error();
}

}  // namespace
