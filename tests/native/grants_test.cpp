// The resolved grant table of the built-in configuration and the glob matchers behind it.
#include <gtest/gtest.h>

#include "config/builtin_config.hpp"
#include "shell/grants.hpp"

using namespace vxl::shell;
using vxl::Json;

namespace {
// The table is parsed on the first call and kept in a function-local static, so the tests in this
// file share one read-only instance and none can alter what another sees.
const Grants& builtin() {
  static const Grants grants = Grants::parse(Json::parse(vxl::config::grants_json())).value();
  return grants;
}
}  // namespace

// Each label's total is the basic 109 plus what its own grants add: main is 109 + 37 = 146, quick
// is 146 + 7 = 153, settings gets 6 more and log 1. The worker label with an id must reach the
// same 153 as quick. A label that no grant names stays at 109, so a change to the basic set moves
// every row.
TEST(Grants, OperationCountsPerWindow) {
  // The basic set is 109 operations; converter windows add 37 and the quick windows 7 more.
  const std::pair<const char*, std::size_t> expected[] = {
      {"main", 146},
      {"quick", 153},
      {"quick-job-0b7c1c9e-4c4e-4a8e-9a59-2a4b7f0e6d11", 153},
      {"settings", 115},
      {"tool-setup", 113},
      {"update", 111},
      {"log", 110},
      {"right-click-setup", 110},
      {"some-other-window", 109},
  };
  for (const auto& [label, count] : expected) EXPECT_EQ(builtin().granted_keys(label).size(), count) << label;
}

// Allowed and refused pairs stand side by side, so a grant that is too wide fails here as surely
// as a missing one. The last row changes one letter's case, which must be enough to refuse the
// key.
TEST(Grants, WhoMayCallWhat) {
  struct Case {
    const char* label;
    const char* key;
    bool allowed;
  };
  const Case cases[] = {
      {"log", "plugin:window|set_title", true},
      {"log", "plugin:window|close", false},
      {"log", "plugin:fs|read_file", false},
      {"settings", "plugin:window|destroy", true},
      {"main", "plugin:window|destroy", false},
      {"quick", "plugin:window|destroy", false},
      {"main", "plugin:window|set_size", false},
      {"quick-job-x", "plugin:window|set_size", true},
      {"quick-jobs", "plugin:window|title", true},   // the basic set is every window's
      {"quick-jobs", "plugin:fs|read_file", false},  // no hyphen: not a worker window
      {"main", "plugin:fs|read_file", true},
      {"update", "plugin:window|set_title", true},
      {"right-click-setup", "plugin:window|set_title", false},
      {"tool-setup", "plugin:shell|open", true},
      {"tool-setup", "plugin:opener|open_url", false},
      {"main", "plugin:fs|scope-app-index", false},
      {"main", "plugin:Fs|read_file", false},
  };
  for (const auto& c : cases) EXPECT_EQ(builtin().allows(c.label, c.key), c.allowed) << c.label << " " << c.key;
  // This sweep goes through the resolved keys rather than a list of commands, so a notification or
  // updater operation added under a new name is caught too.
  for (const char* label : {"main", "quick", "settings", "update", "log"}) {
    for (const auto& key : builtin().granted_keys(label)) {
      EXPECT_FALSE(key.starts_with("plugin:notification|")) << label;
      EXPECT_FALSE(key.starts_with("plugin:updater|")) << label;
    }
  }
}

TEST(Grants, ScopesCombineCommandAndGlobalLists) {
  auto read_file = builtin().scope_for("main", "plugin:fs|read_file");
  // Command scope 2, then the global file-access scope (listed twice).
  ASSERT_EQ(read_file.allow.size(), 5u);
  // The order matters here: the command's own entries come first. An entry may be a plain string
  // or an object with a path, and both keep the form they had in the configuration.
  EXPECT_EQ(read_file.allow[0], "$TEMP/stage-temp-*.pandoc-media-anchor.d/**");
  EXPECT_EQ(read_file.allow[1], (Json{{"path", "$TEMP"}}));
  auto write = builtin().scope_for("main", "plugin:fs|write_file");
  EXPECT_EQ(write.allow.size(), 4u);
  auto opener = builtin().scope_for("quick", "plugin:opener|open_url");
  ASSERT_EQ(opener.allow.size(), 4u);
  EXPECT_EQ(opener.allow[0], (Json{{"url", "mailto:*"}}));
  // A window without the grant gets an empty list.
  EXPECT_TRUE(builtin().scope_for("log", "plugin:fs|read_file").allow.empty());
}

TEST(Globs, LabelsPathsAndUrls) {
  EXPECT_TRUE(label_matches("quick-job-*", "quick-job-anything"));
  // The star also matches nothing at all.
  EXPECT_TRUE(label_matches("quick-job-*", "quick-job-"));
  EXPECT_FALSE(label_matches("quick-job-*", "quick-jobs"));
  EXPECT_FALSE(label_matches("main", "main2"));
  EXPECT_TRUE(label_matches("*", ""));

  const std::string temp = "/tmp/vextrel-1000";
  EXPECT_TRUE(path_matches(temp, temp));
  // A single star stays within one path segment, while a double star crosses slashes. Dot segments
  // are refused even where the text would fit.
  EXPECT_TRUE(path_matches(temp + "/*", temp + "/stage-temp-1.png"));
  EXPECT_FALSE(path_matches(temp + "/*", temp + "/sub/file"));
  EXPECT_FALSE(path_matches(temp + "/*", temp + "/../etc/passwd"));
  EXPECT_FALSE(path_matches(temp + "/*", temp + "/./x"));
  EXPECT_FALSE(path_matches(temp + "/*", "relative/x"));
  const std::string media = temp + "/stage-temp-*.pandoc-media-anchor.d/**";
  EXPECT_TRUE(path_matches(media, temp + "/stage-temp-ab.pandoc-media-anchor.d/media/image1.png"));
  EXPECT_TRUE(path_matches(media, temp + "/stage-temp-ab.pandoc-media-anchor.d/a/b/c"));
  EXPECT_FALSE(path_matches(media, temp + "/stage-temp-ab.pandoc-media-anchor.d.evil/a"));
  EXPECT_FALSE(path_matches(media, temp + "/other.pandoc-media-anchor.d/a"));
  EXPECT_FALSE(path_matches(media, temp + "/stage-temp-a/b.pandoc-media-anchor.d/x"));

  EXPECT_TRUE(url_matches("https://*", "https://example.org/a/b?c"));
  EXPECT_TRUE(url_matches("mailto:*", "mailto:someone@example.org"));
  EXPECT_FALSE(url_matches("https://*", "file:///etc/passwd"));
  // The text before the star is compared literally: after "http" the pattern wants a colon and
  // finds an "s".
  EXPECT_FALSE(url_matches("http://*", "https://example.org"));
}
