// The right-click menu: the description reader, the verb tree over an in-memory and a failing
// key tree, the fingerprint skip, removal, the command-line quoting round trips, the file
// managers' renderings, the file-backed tree, and the commands on the headless shell.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/registry.hpp"
#include "shell/assets/siphash.hpp"
#include "shell/dispatch.hpp"
#include "shell/headless.hpp"
#include "shell/shell.hpp"
#include "shell_menu/command_line.hpp"
#include "shell_menu/file_manager_menus.hpp"
#include "shell_menu/menu_description.hpp"
#include "shell_menu/registration.hpp"
#include "shell_menu/shell_menu.hpp"
#include "shell_menu/verb_tree.hpp"
#include "platform/result.hpp"

namespace fs = std::filesystem;
using namespace vxl::shell_menu;
using vxl::Json;
using vxl::platform::MemoryRegistry;
using vxl::platform::Registry;
using vxl::platform::RegistryData;
using namespace std::chrono_literals;

namespace {

// The raw string needs its own delimiter j because "Balanced (recommended)" contains a closing
// parenthesis followed by a quotation mark, which would end a plain raw string. The text under
// needs is a template: {tool} is replaced by the tool's name, so LibreOffice gives "needs
// LibreOffice".
const Json kLabels = Json::parse(R"j({"convertTo":"Convert to","compress":"Compress","open":"Open in Vextrel…",
  "balanced":"Balanced (recommended)","smallest":"Smallest file","needs":"needs {tool}"
})j");

// Builds a description from its parts, with the shared labels filled in. The defaults leave
// popular and compress empty, so a test names just the members it is about.
Json menu_with(Json targets, Json popular = Json::object(), Json compress = Json::array(),
               std::optional<bool> compress_enabled = {}) {
  Json menu{{"labels", kLabels}, {"popular", popular}, {"targets", targets}, {"compress", compress}};
  // Without a value the member is left out altogether rather than written as null. The two differ
  // for the reader: an absent compressEnabled counts as true, a null one is refused.
  if (compress_enabled) menu["compressEnabled"] = *compress_enabled;
  return menu;
}

// The worked example: png converts to jpg, pdf (LibreOffice missing) and webp; webp then jpg
// are popular; compression off.
Json worked_example() {
  // Each target is a pair of format and needed tool, with an empty text where no tool is missing.
  // The popular list names webp before jpg, the reverse of the targets' order, so a test can tell
  // which of the two orders the menu follows.
  return menu_with(Json::parse(R"({"png":[["jpg",""],["pdf","LibreOffice"],["webp",""]]})"),
                   Json::parse(R"({"png":["webp","jpg"]})"), Json::parse(R"(["png"])"), false);
}

// Counts the changes it passes on, and fails the n-th key creation or value write (0 = never)
// with a fixed error.
class FaultyRegistry : public Registry {
 public:
  explicit FaultyRegistry(Registry& inner) : m_inner(inner) {}
  // Compared with writes, not with changes, so the number of old keys removed beforehand doesn't
  // shift which write fails.
  int fail_at = 0;
  // Counts key creations, value writes and tree deletions, the refused ones included. Tests
  // compare it before and after a call to prove that nothing was touched.
  int changes = 0;
  int writes = 0;
  vxl::Result<void> create_key(std::string_view path) override {
    // The fault is decided before the inner registry is called, so a refused creation leaves no
    // key behind.
    if (auto fault = change()) return std::unexpected(*fault);
    return m_inner.create_key(path);
  }
  bool key_exists(std::string_view path) override { return m_inner.key_exists(path); }
  vxl::Result<void> set_value(std::string_view path, std::string_view name, const RegistryData& data) override {
    if (auto fault = change()) return std::unexpected(*fault);
    return m_inner.set_value(path, name, data);
  }
  vxl::Result<RegistryData> query_value(std::string_view path, std::string_view name) override {
    return m_inner.query_value(path, name);
  }
  vxl::Result<std::vector<std::string>> subkeys(std::string_view path) override { return m_inner.subkeys(path); }
  vxl::Result<std::vector<std::pair<std::string, RegistryData>>> values(std::string_view path) override {
    return m_inner.values(path);
  }
  vxl::Result<void> delete_tree(std::string_view path) override {
    // A deletion counts as a change but not as a write, and no fault is injected here.
    ++changes;
    return m_inner.delete_tree(path);
  }

 private:
  // Counts one creation or value write and returns the error if it is the chosen one. The counter
  // goes up first, so fail_at = 1 hits the very first write. It matches a single number: a write
  // after the failed one would go through again.
  std::optional<std::string> change() {
    ++changes;
    ++writes;
    if (fail_at != 0 && writes == fail_at) return std::string("Access is denied. (os error 5)");
    return std::nullopt;
  }
  Registry& m_inner;
};

// A registration environment in memory. The code under test writes through faulty, while the tests
// prepare and inspect memory directly, so their own steps are not counted and can't fail. The
// order of members matters: memory must exist before faulty refers to it, and faulty before host
// does. The lambdas in host capture this, so a Host must stay where it was built; a copy's lambdas
// would still work on the first one.
struct Host {
  MemoryRegistry memory;
  FaultyRegistry faulty{memory};
  std::string executable = "/opt/vxl/vextrel";
  int notified = 0;                         // renderings
  std::optional<std::string> render_fails;  // the rendering's sentence
  // Set by each rendering and cleared by a test that plays a user deleting the files.
  bool files_in_place = false;              // what the last rendering wrote is all there
  ShellMenuHost host{
      .registry = faulty,
      .executable = [this]() -> vxl::Result<std::string> { return executable; },
      .menus = RenderedMenus{.render = [this]() -> vxl::Result<void> {
                               // Counted before the outcome is known, so a failed rendering counts
                               // too.
                               ++notified;
                               files_in_place = !render_fails;
                               if (render_fails) return std::unexpected(*render_fails);
                               return {};
                             },
                             .places = [this]() -> std::optional<std::vector<MenuPlace>> {
                               // No value stands for menus that are missing, which is different
                               // from a list without places. The status then reports the menu as
                               // not enabled.
                               if (!files_in_place) return std::nullopt;
                               return std::vector<MenuPlace>{{"Nautilus", "/share/nautilus/scripts/Vextrel"}};
                             }}};
  vxl::Result<ShellMenuStatus> enable(const Json& menu) { return register_shell_menu(host, true, menu); }
  // Reads one value straight from memory as text, numbers in decimal, and gives no value when the
  // key or name is missing. The empty default name addresses a key's unnamed value, which is where
  // a verb's command line is stored.
  std::optional<std::string> text(const std::string& key, const std::string& name = "") {
    auto value = memory.query_value(key, name);
    if (!value) return std::nullopt;
    return value->type == vxl::platform::RegistryType::Number ? std::to_string(value->number) : value->text;
  }
};

// The convert verb of .png in the per-extension association tree; its entries are below it under
// another shell key.
const std::string kPng = "Software\\Classes\\SystemFileAssociations\\.png\\shell\\Vextrel.Convert";

}  // namespace

// Most cases take the worked example and spoil one thing in it, so the error can come from that
// member alone. The messages are compared as substrings, which leaves room for what the reader
// puts around them.
TEST(ShellMenuDescription, ReadsAndRefusesAsTheReaderSays) {
  struct Case {
    const char* name;
    Json value;
    const char* error;  // null: reads
  };
  Json no_targets = worked_example();
  no_targets.erase("targets");
  Json null_enabled = worked_example();
  null_enabled["compressEnabled"] = nullptr;
  Json null_popular = worked_example();
  null_popular["popular"] = nullptr;
  Json missing_label = worked_example();
  missing_label["labels"].erase("needs");
  // A number the reader has no use for and an additional label must not stop it, so a description
  // may carry more than the reader needs.
  Json unknown = worked_example();
  unknown["version"] = 1;
  unknown["crop"] = Json::array({"png"});
  unknown["labels"]["adjust"] = "Adjust…";
  Json bad_target = menu_with(Json::parse(R"({"png":[[5]]})"));
  Json text_for_list = menu_with(Json::parse(R"({"png":"jpg"})"));
  // A format ends up on the verb's command line. With a blank and a switch inside it could add
  // arguments of its own there, so the reader refuses the whole description.
  Json injected = menu_with(Json::parse(R"({"png":[["pdf --vxl-open",""]]})"));
  // The JSON escape decodes to png\shell. The backslash separates registry keys, so this extension
  // would name a key one level deeper than intended.
  Json nested_key = menu_with(Json::parse(R"({"png\\shell":[["jpg",""]]})"));
  // The JSON escape decodes to a real line feed. The tool text becomes part of a caption, and
  // captions are written into line-based menu files, where a line feed would begin a new line of
  // the file.
  Json control_tool = menu_with(Json::parse(R"({"png":[["pdf","Libre\nOffice"]]})"));
  Json quoted_compress = menu_with(Json::object(), Json::object(), Json::parse(R"(["x\"y"])"));
  // The array form of a description, with the labels as an array too. Four elements are enough
  // although the length errors speak of 8: the later ones may be left out, while three are too few
  // and nine too many.
  Json positional =
      Json::array({Json::array({"C", "K", "O", "B", "S", "N"}), Json::object(), Json::object(), Json::array()});
  Json too_short = Json::array({kLabels, Json::object(), Json::object()});
  Json too_long = Json::array(
      {kLabels, Json::object(), Json::object(), Json::array(), true, Json::object(), Json::array(), Json::array(), 1});
  Json crop_text = worked_example();
  crop_text["crop"] = "png";
  Json crop_injected = worked_example();
  crop_injected["trim"] = Json::array({"mp4", "mp4 --vxl-open"});
  // The crop caption may be missing, but if it is there it has to be a text.
  Json crop_label = worked_example();
  crop_label["labels"]["crop"] = 3;
  Json labelled = worked_example();
  labelled["formatLabels"] = {{"jpg", "JPEG image"}};
  Json bad_label = worked_example();
  bad_label["formatLabels"] = {{"jpg", "J\tPG"}};
  const Case cases[] = {
      {"worked example", worked_example(), nullptr},
      {"unknown members", unknown, nullptr},
      {"positional", positional, nullptr},
      {"missing targets", no_targets, "missing field `targets`"},
      {"null compressEnabled", null_enabled, "invalid type: null, expected a boolean"},
      {"null popular", null_popular, "invalid type: null, expected a map"},
      {"missing label", missing_label, "missing field `needs`"},
      {"number as format", bad_target, "invalid type: integer `5`, expected a string"},
      {"text as list", text_for_list, "invalid type: string \"jpg\", expected a sequence"},
      {"three elements", too_short, "invalid length 3, expected struct ShellMenu with 8 elements"},
      {"nine elements", too_long, "invalid length 9, expected struct ShellMenu with 8 elements"},
      {"crop as a text", crop_text, "invalid type: string \"png\", expected a sequence"},
      {"arguments in a trim extension", crop_injected, "the extension \"mp4 --vxl-open\" cannot be used"},
      {"a number as the crop label", crop_label, "invalid type: integer `3`, expected a string"},
      {"format labels", labelled, nullptr},
      {"a tab in a format label", bad_label, "the format label \"J\\tPG\" cannot be used"},
      {"a text", Json("menu"), "invalid type: string \"menu\", expected struct ShellMenu"},
      {"arguments in a format", injected, "the format \"pdf --vxl-open\" cannot be used"},
      {"a key separator in an extension", nested_key, "the extension \"png\\\\shell\" cannot be used"},
      {"a line feed in a tool text", control_tool, "the tool text \"Libre\\nOffice\" cannot be used"},
      {"a quotation mark in compress", quoted_compress, "the extension \"x\\\"y\" cannot be used"},
  };
  for (const auto& c : cases) {
    auto read = read_shell_menu(c.value);
    // A null error means the value must read. The error is streamed after the check and gtest
    // evaluates it just when the check fails, so read.error() isn't called on a successful result.
    if (!c.error) {
      EXPECT_TRUE(read) << c.name << ": " << read.error();
    } else {
      // This has to be an ASSERT: the next line calls read.error(), which needs a result that
      // failed.
      ASSERT_FALSE(read) << c.name;
      EXPECT_NE(read.error().find(c.error), std::string::npos) << c.name << ": " << read.error();
    }
  }
  // Shapes the reader tolerates: a third element in a pair is dropped, an empty pair stays as an
  // empty list, and an extension may have no targets. compressEnabled is absent here and reads as
  // true.
  auto extra = read_shell_menu(menu_with(Json::parse(R"({"png":[["pdf","LibreOffice","extra"],[]],"gif":[]})")));
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->targets.at("png"), (std::vector<std::vector<std::string>>{{"pdf", "LibreOffice"}, {}}));
  EXPECT_TRUE(extra->compress_enabled);
}

TEST(ShellMenuDescription, NormalizingSwitchesBothMembersOnForObjectsOnly) {
  // The dump also fixes the order of the members: compressEnabled changes from false to true in
  // its old place, x is kept, and the missing enabled is appended at the end.
  auto normalized = normalize_shell_menu_settings(Json::parse(R"({"compressEnabled":false,"x":1})"));
  ASSERT_TRUE(normalized);
  EXPECT_EQ(normalized->dump(), R"({"compressEnabled":true,"x":1,"enabled":true})");
  for (const Json& value : {Json::array(), Json("menu"), Json(nullptr), Json(3)})
    EXPECT_EQ(normalize_shell_menu_settings(value).error(), "Invalid right-click menu") << value.dump();
}

TEST(ShellMenuRegistration, WritesTheWorkedExampleInOrder) {
  ShellMenu menu = read_shell_menu(worked_example()).value();
  // The path has both a blank and a quotation mark, so it shows where the builder escapes the
  // program path and where it doesn't.
  auto entries = build_registry_entries(menu, "/opt/my apps/vex\"trel");
  std::vector<std::string> lines;
  for (const auto& entry : entries) {
    // Cuts off the part of the path in front of .png, which is the same for all entries of this
    // example.
    std::string line = entry.path.substr(entry.path.find(".png"));
    for (const auto& [name, data] : entry.values)
      line += " | " + name + "=" +
              (data.type == vxl::platform::RegistryType::Number ? std::to_string(data.number) : data.text);
    lines.push_back(line);
  }
  // In the commands the quotation mark inside the path is escaped with a backslash so the line can
  // be split again. The Icon value below puts the path between quotation marks without that
  // escape.
  const std::string exe = R"("/opt/my apps/vex\"trel")";
  // The key names carry the order. Popular formats count up from 001 in the order of the popular
  // list (webp, then jpg), the others share 500, and the open entry is 999, so sorting by name
  // gives the menu. CommandFlags=32 is on the entries that begin a new group, 500_pdf and
  // 999_open. There is no compress cascade because the example switches it off.
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          ".png\\shell\\Vextrel.Convert | MUIVerb=Convert to | Icon=\"/opt/my apps/vex\"trel\",0 | SubCommands= | "
          "MultiSelectModel=Player",
          ".png\\shell\\Vextrel.Convert\\shell\\001_webp | MUIVerb=WEBP",
          ".png\\shell\\Vextrel.Convert\\shell\\001_webp\\command | =" + exe + " --vxl-convert \"webp\" -- \"%1\"",
          ".png\\shell\\Vextrel.Convert\\shell\\002_jpg | MUIVerb=JPG",
          ".png\\shell\\Vextrel.Convert\\shell\\002_jpg\\command | =" + exe + " --vxl-convert \"jpg\" -- \"%1\"",
          ".png\\shell\\Vextrel.Convert\\shell\\500_pdf | MUIVerb=PDF (needs LibreOffice) | CommandFlags=32",
          ".png\\shell\\Vextrel.Convert\\shell\\500_pdf\\command | =" + exe + " --vxl-convert \"pdf\" -- \"%1\"",
          ".png\\shell\\Vextrel.Convert\\shell\\999_open | MUIVerb=Open in Vextrel… | CommandFlags=32",
          ".png\\shell\\Vextrel.Convert\\shell\\999_open\\command | =" + exe + " --vxl-open -- \"%1\"",
      }));
}

TEST(ShellMenuRegistration, RanksCaptionsAndCompressCascades) {
  Json labels = kLabels;
  // With the placeholder twice in the template, a replacement that stopped after the first one
  // would show up in the captions.
  labels["needs"] = "{tool}/{tool}";
  // gif is listed three times, without a tool, with B and with A. Sorted by tool that is none, A,
  // B, and all three share the key 002_gif. webp has no targets, and png is listed twice for
  // compression.
  Json menu{
      {"labels", labels},
      {"popular", Json::parse(R"({"jpg":["straße","gif"],"png":["x"]})")},
      {"targets", Json::parse(R"({"png":[["gif"],["gif","B"],["gif","A"],["straße",""],["tga","T"]],"webp":[]})")},
      {"compress", Json::parse(R"(["png","png"])")}};
  auto entries = build_registry_entries(read_shell_menu(menu).value(), "/p");
  std::vector<std::string> keys;
  std::map<std::string, std::string> captions;
  for (const auto& entry : entries) {
    // The additional one skips the backslash after the associations prefix, so the keys begin with
    // the extension.
    keys.push_back(entry.path.substr(std::string(kAssociations).size() + 1));
    for (const auto& [name, data] : entry.values)
      if (name == "MUIVerb") captions[entry.path.substr(entry.path.rfind('\\') + 1)] = data.text;
  }
  // Popular only under another key still ranks; equal names sort by tool, the last caption stays.
  EXPECT_EQ(captions["001_straße"], "STRASSE");
  EXPECT_EQ(captions["002_gif"], "GIF (B/B)");
  EXPECT_EQ(captions["500_tga"], "TGA (T/T)");
  // The builder doesn't merge the repeated extension; it lists the cascade twice. The second one
  // names the same keys again.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), ".png\\shell\\Vextrel.Compress"), 2);
  // An extension without targets gets no convert cascade, so there is no submenu that holds
  // nothing but the open entry.
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return k.starts_with(".webp"); }), 0);
  EXPECT_EQ(keys.back(), ".png\\shell\\Vextrel.Compress\\shell\\2_smallest\\command");
}

TEST(ShellMenuRegistration, CropAndTrimAreSingleEntriesOfTheirExtensions) {
  Json menu = worked_example();
  menu["crop"] = Json::array({"png", "mp4"});
  menu["trim"] = Json::array({"mp4"});
  menu["labels"]["crop"] = "Zuschneiden";
  std::vector<std::string> lines;
  for (const auto& entry : build_registry_entries(read_shell_menu(menu).value(), "/opt/vextrel")) {
    // The worked example has compression off, so with the convert entries skipped just the crop
    // and trim verbs remain.
    if (entry.path.find("Vextrel.Convert") != std::string::npos) continue;
    std::string line = entry.path.substr(std::string(kAssociations).size() + 1);
    for (const auto& [name, data] : entry.values) line += " | " + name + "=" + data.text;
    lines.push_back(line);
  }
  // No extension has the verb without being listed for it, and a description without the
  // captions (an older front end) names them in English.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                R"(.png\shell\Vextrel.Crop | MUIVerb=Zuschneiden | Icon="/opt/vextrel",0 | MultiSelectModel=Player)",
                R"(.png\shell\Vextrel.Crop\command | ="/opt/vextrel" --vxl-crop -- "%1")",
                R"(.mp4\shell\Vextrel.Crop | MUIVerb=Zuschneiden | Icon="/opt/vextrel",0 | MultiSelectModel=Player)",
                R"(.mp4\shell\Vextrel.Crop\command | ="/opt/vextrel" --vxl-crop -- "%1")",
                R"(.mp4\shell\Vextrel.Trim | MUIVerb=Trim | Icon="/opt/vextrel",0 | MultiSelectModel=Player)",
                R"(.mp4\shell\Vextrel.Trim\command | ="/opt/vextrel" --vxl-trim -- "%1")",
            }));
  EXPECT_TRUE(read_shell_menu(worked_example())->crop.empty());
}

TEST(ShellMenuRegistration, RepeatWritesNothingAndDisableRemovesEveryVerb) {
  Host h;
  // Leftovers for extensions the worked example doesn't mention. The verbs with the program's own
  // names must go even so, the one with a command key below it included, while the other program's
  // verb under .tif must stay.
  ASSERT_TRUE(h.memory.create_key("Software\\Classes\\SystemFileAssociations\\.tif\\shell\\Vextrel.Compress"));
  ASSERT_TRUE(h.memory.create_key("Software\\Classes\\SystemFileAssociations\\.tif\\shell\\OtherApp"));
  ASSERT_TRUE(h.memory.create_key("Software\\Classes\\SystemFileAssociations\\.mov\\shell\\Vextrel.Trim\\command"));
  auto first = h.enable(worked_example());
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->enabled);
  EXPECT_EQ(h.notified, 1);
  EXPECT_FALSE(h.memory.key_exists("Software\\Classes\\SystemFileAssociations\\.tif\\shell\\Vextrel.Compress"));
  EXPECT_FALSE(h.memory.key_exists("Software\\Classes\\SystemFileAssociations\\.mov\\shell\\Vextrel.Trim"));
  auto signature = read_shell_menu_signature(h.memory);
  // The stored fingerprint is computed from the description as it was passed in and the program
  // path, not from the verbs that were written.
  EXPECT_EQ(signature, shell_menu_fingerprint(worked_example(), h.executable));

  int changes = h.faulty.changes;
  ASSERT_TRUE(h.enable(worked_example()));
  // The fingerprint matches and the menus are in place, so the repeat neither deletes nor writes a
  // key and doesn't render again.
  EXPECT_EQ(h.faulty.changes, changes);
  EXPECT_EQ(h.notified, 1);

  // Another path is another fingerprint: everything is written again with it.
  h.executable = "/usr/bin/vextrel";
  ASSERT_TRUE(h.enable(worked_example()));
  EXPECT_GT(h.faulty.changes, changes);
  EXPECT_EQ(h.text(kPng + "\\shell\\002_jpg\\command"), R"("/usr/bin/vextrel" --vxl-convert "jpg" -- "%1")");

  // Switching off needs no description, so null is accepted here although it would be refused when
  // switching on.
  auto off = register_shell_menu(h.host, false, Json(nullptr));
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->enabled);
  EXPECT_FALSE(h.memory.key_exists(kPng));
  EXPECT_FALSE(h.memory.key_exists(kSignatureKey));
  EXPECT_TRUE(h.memory.key_exists("Software\\Classes\\SystemFileAssociations\\.tif\\shell\\OtherApp"));
  // A disabled menu names no places, although this host's places function would still return the
  // Nautilus folder.
  EXPECT_EQ(status_json(*off).dump(),
            R"({"platform":"linux","supported":true,"enabled":false,"reason":null,"places":[]})");
}

TEST(ShellMenuRegistration, TheFingerprintWaitsForTheMenusAndMissingMenusComeBack) {
  Host h;
  // A rendering that fails: the verbs are written, but no fingerprint, and no "connected".
  h.render_fails = "/share/nemo/actions/x.nemo_action: No space left on device (os error 28)";
  // Fixes the order inside registration: verbs first, then the rendering, and the fingerprint
  // last. A rendering that fails in between leaves the verbs but not the mark that would let the
  // next call skip the work. Its sentence reaches the caller unchanged.
  auto failed = h.enable(worked_example());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), *h.render_fails);
  EXPECT_TRUE(h.memory.key_exists(kPng));
  EXPECT_FALSE(read_shell_menu_signature(h.memory));
  EXPECT_FALSE(current_shell_menu_status(h.memory, h.host.menus).enabled);

  // The next call renders again and only then stores the fingerprint.
  h.render_fails.reset();
  auto second = h.enable(worked_example());
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->enabled);
  // One failed rendering and one that succeeded.
  EXPECT_EQ(h.notified, 2);
  EXPECT_EQ(read_shell_menu_signature(h.memory), shell_menu_fingerprint(worked_example(), h.executable));
  EXPECT_EQ(status_json(*second)["places"].dump(),
            R"([{"fileManager":"Nautilus","folder":"/share/nautilus/scripts/Vextrel"}])");

  // The user deleted the menu files: the status says so, and the same description renders them
  // again without touching the verbs.
  h.files_in_place = false;
  // The fingerprint is still stored at this point, so it alone doesn't make the status enabled:
  // the rendered files have to be there as well.
  EXPECT_FALSE(current_shell_menu_status(h.memory, h.host.menus).enabled);
  int changes = h.faulty.changes;
  auto third = h.enable(worked_example());
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->enabled);
  EXPECT_EQ(h.notified, 3);
  // Matching keys and missing files are handled apart: the third rendering ran, but the registry
  // wasn't touched for it.
  EXPECT_EQ(h.faulty.changes, changes);
}

// A description with gif alone registers without an error, yet its status is not enabled even
// though the verbs and menus were written. Because of that the second call finds nothing it may
// skip and renders again.
TEST(ShellMenuRegistration, WithoutPngOrJpgItRewritesEveryTime) {
  Host h;
  Json gif = menu_with(Json::parse(R"({"gif":[["webp",""]]})"));
  auto first = h.enable(gif);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->enabled);
  ASSERT_TRUE(h.enable(gif));
  EXPECT_EQ(h.notified, 2);
}

TEST(ShellMenuRegistration, UpperCaseKeysCollideLikeTheRegistry) {
  Host h;
  // PNG and png are two members in JSON but one registry key. Both groups of entries land under
  // it, gif next to jpg, and the two open entries fall together into one. The key keeps the
  // spelling of its first creation, .PNG, and is still found as .png.
  ASSERT_TRUE(h.enable(menu_with(Json::parse(R"({"PNG":[["gif",""]],"png":[["jpg",""]]})"))));
  auto items = h.memory.subkeys(kPng + "\\shell");
  ASSERT_TRUE(items);
  EXPECT_EQ(*items, (std::vector<std::string>{"500_gif", "500_jpg", "999_open"}));
  EXPECT_EQ(h.memory.subkeys("Software\\Classes\\SystemFileAssociations").value(), std::vector<std::string>{".PNG"});
}

TEST(ShellMenuRegistration, AFailedWriteNamesTheKeyAndLeavesWhatWasWritten) {
  struct Case {
    int fail_at;  // counted over the key creations and value writes
    const char* error;
  };
  // The count for the third case runs: 1 creates the convert key, 2 to 5 write MUIVerb, Icon,
  // SubCommands and MultiSelectModel, 6 creates 001_webp, 7 writes its caption, 8 creates its
  // command key and 9 writes the command. That value has an empty name, which is why the path in
  // the message ends in a backslash. A failed creation names just the key.
  const Case cases[] = {
      {1, R"(Software\Classes\SystemFileAssociations\.png\shell\Vextrel.Convert: Access is denied. (os error 5))"},
      {2,
       R"(Software\Classes\SystemFileAssociations\.png\shell\Vextrel.Convert\MUIVerb: Access is denied. (os error 5))"},
      {9,
       R"(Software\Classes\SystemFileAssociations\.png\shell\Vextrel.Convert\shell\001_webp\command\: Access is denied. (os error 5))"},
  };
  for (const auto& c : cases) {
    // A fresh Host for each case, so the write counter starts at 0 and fail_at counts from the
    // beginning.
    Host h;
    // A made-up fingerprint and an old verb stand for an earlier registration. They go directly
    // into memory and so don't use up any of the counted writes.
    write_shell_menu_signature(h.memory, "0123456789abcdef");
    ASSERT_TRUE(h.memory.create_key("Software\\Classes\\SystemFileAssociations\\.bmp\\shell\\Vextrel.Convert"));
    h.faulty.fail_at = c.fail_at;
    auto failed = h.enable(worked_example());
    ASSERT_FALSE(failed) << c.fail_at;
    EXPECT_EQ(failed.error(), c.error);
    EXPECT_FALSE(h.memory.key_exists("Software\\Classes\\SystemFileAssociations\\.bmp\\shell\\Vextrel.Convert"));
    // The old fingerprint went with the old verbs: the half-written tree is never taken as done.
    EXPECT_FALSE(read_shell_menu_signature(h.memory));
    // Rendering comes after the verbs, so a failed write means no new menus.
    EXPECT_EQ(h.notified, 0);
    // Nothing is rolled back: the key is missing only when its own creation was the write that
    // failed.
    EXPECT_EQ(h.memory.key_exists(kPng), c.fail_at > 1);
  }
  // An unreadable description changes nothing at all.
  Host h;
  ASSERT_TRUE(h.enable(worked_example()));
  int changes = h.faulty.changes;
  Json broken = worked_example();
  broken["labels"] = nullptr;
  broken["version"] = 2;
  // The description is read before the old verbs are removed. Were it the other way round, an
  // unreadable one would delete the working menu, and the unchanged count below would not hold.
  EXPECT_FALSE(h.enable(broken));
  EXPECT_EQ(h.faulty.changes, changes);
}

TEST(ShellMenuFingerprint, SipHashAndTheSortedCompactText) {
  // SipHash-1-3 under the zero key, from an independent implementation.
  EXPECT_EQ((vxl::assets::siphash64<1, 3>(0, 0, "a")), 0x407448d2b89b1813ULL);
  EXPECT_EQ((vxl::assets::siphash64<1, 3>(0, 0, "abcdefgh")), 0x3f7b849c0b8e35eaULL);
  EXPECT_EQ((vxl::assets::siphash64<1, 3>(0, 0, "hello world, this is vextrel")), 0xf193497b6eb5fc20ULL);
  // The input of the fingerprint spelled out: the compact JSON with its members sorted, a byte
  // 0xff, the program path and another 0xff. That byte doesn't occur in UTF-8 text, so description
  // and path can't run into each other. The \n is two characters here, as JSON writes a line feed.
  std::string bytes = std::string(R"({"a":[1,"\n"],"b":true})") + '\xff' + "/p" + '\xff';
  // The description is passed with b before a and still gives the hash of the sorted text. The
  // order in which a front end lists the members therefore doesn't cause a rewrite. The result has
  // 16 hexadecimal digits, padded with zeros.
  EXPECT_EQ(shell_menu_fingerprint(Json::parse(R"({"b":true,"a":[1,"\n"]})"), "/p"),
            fmt::format("{:016x}", vxl::assets::siphash64<1, 3>(0, 0, bytes)));
  // The same description with another program path must differ, or a moved program would keep
  // commands that point to its old place.
  EXPECT_NE(shell_menu_fingerprint(Json::parse(R"({"a":1})"), "/p"),
            shell_menu_fingerprint(Json::parse(R"({"a":1})"), "/q"));
}

TEST(ShellMenuCommandLine, ProgramPathsSurviveTheRoundTrip) {
  // The hard paths are the one ending in a backslash, which would otherwise escape the closing
  // quotation mark, and the one with a backslash directly before a quotation mark.
  for (const std::string path : {"/opt/vextrel", "/opt/my apps/vextrel", R"(/opt/a"b/vextrel)", R"(/opt/back\slash\)",
                                 R"(/opt/x\"y)", "/opt/ünï cödé/vextrel"}) {
    // The shape of a stored command: quoted program, switch, quoted format, the -- that ends the
    // switches, and the %1 placeholder for the file.
    auto line = quote_command_argument(path) + " --vxl-convert \"png\" -- \"%1\"";
    EXPECT_EQ(split_command_line(line), (std::vector<std::string>{path, "--vxl-convert", "png", "--", "%1"})) << line;
  }
  struct Case {
    const char* argument;
    const char* exec;
  };
  // An Exec value is escaped twice, once for the quoted argument and once more as a desktop-file
  // string. A quotation mark first becomes \" and then \\", and a single backslash ends up as
  // four. A blank needs just the surrounding quotation marks. The percent sign is doubled because
  // a single one begins a field code such as %F, and it needs no quotation marks.
  const Case cases[] = {
      {"/opt/vextrel", "/opt/vextrel"},   {"/opt/my apps/vextrel", R"("/opt/my apps/vextrel")"},
      {R"(/opt/a"b)", R"("/opt/a\\"b")"}, {R"(/opt/$x`y`)", R"("/opt/\\$x\\`y\\`")"},
      {"/opt/100%", "/opt/100%%"},        {R"(/opt/back\slash)", R"("/opt/back\\\\slash")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.argument), c.exec) << c.argument;
  // Nothing can be escaped inside single quotes in a shell, so the quotation is closed, an escaped
  // quote is added and the quotation is opened again.
  EXPECT_EQ(shell_argument("it's"), R"('it'\''s')");
}

TEST(ShellMenuRenderings, FileManagersSeeTheCascades) {
  Host h;
  Json menu = worked_example();
  menu["compressEnabled"] = true;
  h.executable = "/opt/my apps/vextrel";
  ASSERT_TRUE(h.enable(menu));
  // The renderings start from the stored verb tree, not from the description. Reading it back from
  // the registry makes this test cover the key names, command lines and separators on the way.
  auto cascades = read_verb_tree(h.memory);
  ASSERT_EQ(cascades.size(), 2u);
  EXPECT_EQ(cascades[0].verb, kConvertVerb);
  // Item 2 is pdf, the first entry after the popular webp and jpg, so a separator belongs in front
  // of it.
  EXPECT_TRUE(cascades[0].items[2].separator_before);
  // The function tells the MIME type of an extension; here it knows png alone. The KDE file
  // selects its files by that type.
  auto files = render_menu_files(cascades, [](const std::string& ext) -> std::optional<std::string> {
    if (ext == "png") return "image/png";
    return std::nullopt;
  });
  std::map<std::string, MenuFile> by_path;
  for (auto& file : files) by_path[file.path] = file;
  const auto& kde = by_path.at("kio/servicemenus/vextrel-convert-png.desktop");
  EXPECT_TRUE(kde.executable);
  EXPECT_NE(kde.content.find("MimeType=image/png;\n"), std::string::npos);
  // The actions are numbered without the separators: vxl1 and vxl2 are webp and jpg, vxl3 is pdf
  // and vxl4 is the open entry.
  EXPECT_NE(kde.content.find("Actions=vxl1;vxl2;_SEPARATOR_;vxl3;_SEPARATOR_;vxl4;\n"), std::string::npos);
  EXPECT_NE(kde.content.find("X-KDE-Submenu=Convert to\n"), std::string::npos);
  // The command is written anew for this format: the program path is quoted because of its blank,
  // pdf isn't, and the tree's %1 for one file becomes %F for the whole selection.
  EXPECT_NE(kde.content.find("[Desktop Action vxl3]\nName=PDF (needs LibreOffice)\nExec=\"/opt/my apps/vextrel\" "
                             "--vxl-convert pdf -- %F\n"),
            std::string::npos);
  const auto& nemo = by_path.at("nemo/actions/vextrel-compress-2_smallest.nemo_action");
  // Compared in full, so a change in the order of the lines fails too. The cascade's caption is
  // put in front of the entry's because there is no submenu to show it.
  EXPECT_EQ(nemo.content,
            "[Nemo Action]\nName=Compress: Smallest file\nExec=\"/opt/my apps/vextrel\" --vxl-compress smallest -- %F\n"
            "Selection=notnone\nExtensions=png;\nQuote=double\n");
  // Nemo has no submenus: of the convert cascade only the popular group and the open entry.
  for (const auto& [path, file] : by_path)
    EXPECT_FALSE(path.starts_with("nemo/") && file.content.find("--vxl-convert pdf") != std::string::npos) << path;
  EXPECT_TRUE(by_path.contains("nemo/actions/vextrel-convert-999_open.nemo_action"));
  // Nautilus: one extension with the table; the program path reaches it as one argument.
  const auto& nautilus = by_path.at("nautilus-python/extensions/vextrel.py");
  EXPECT_FALSE(nautilus.executable);
  // The table is JSON inside a Python string, so its quotation marks appear with a backslash. The
  // arguments are a list and keep %1, which means a blank in the program path needs no quoting.
  EXPECT_NE(
      nautilus.content.find(R"(\"arguments\":[\"/opt/my apps/vextrel\",\"--vxl-convert\",\"webp\",\"--\",\"%1\"])"),
      std::string::npos);
  // Two KDE service menus, one for each cascade; five Nemo actions, namely webp, jpg, the open
  // entry and the two compressions; and one Nautilus extension.
  EXPECT_EQ(files.size(), 2u + 5u + 1u);
}

TEST(ShellMenuRenderings, NemoSharesOneActionAmongTheExtensionsThatHaveIt) {
  // Builds an entry as reading the tree would give it: the command already split into arguments,
  // with the target as the third.
  auto item = [](std::string key, std::string caption, std::string target) {
    return VerbItem{.key = std::move(key),
                    .caption = std::move(caption),
                    .arguments = {"/opt/vextrel", "--vxl-convert", std::move(target), "--", "%1"}};
  };
  std::vector<VerbCascade> cascades = {
      {.extension = "png", .verb = kConvertVerb, .caption = "Convert to", .items = {item("001_jpg", "JPG", "jpg")}},
      {.extension = "bmp", .verb = kConvertVerb, .caption = "Convert to", .items = {item("001_jpg", "JPG", "jpg")}},
      // The same place with another entry: a file of its own.
      {.extension = "wav", .verb = kConvertVerb, .caption = "Convert to", .items = {item("001_jpg", "MP3", "mp3")}},
  };
  std::map<std::string, std::string> nemo;
  // No MIME type is known for any extension here, and the Nemo actions still appear, since they
  // select files by extension.
  for (auto& file : render_menu_files(cascades, [](const std::string&) { return std::nullopt; }))
    if (file.path.starts_with("nemo/")) nemo[file.path] = file.content;
  ASSERT_EQ(nemo.size(), 2u);
  // The png and bmp entries agree in key, caption and command, so they become one action that
  // lists both extensions in the order of the cascades.
  EXPECT_EQ(nemo.at("nemo/actions/vextrel-convert-001_jpg.nemo_action"),
            "[Nemo Action]\nName=Convert to JPG\nExec=/opt/vextrel --vxl-convert jpg -- %F\nSelection=notnone\n"
            "Extensions=png;bmp;\nQuote=double\n");
  // wav has the same key but converts to mp3, so it can't share the action. The number 2 is added
  // to its file name so it doesn't overwrite the first.
  EXPECT_NE(nemo.at("nemo/actions/vextrel-convert-001_jpg-2.nemo_action").find("Extensions=wav;\n"), std::string::npos);
}

TEST(ShellMenuRenderings, PublishingReplacesExactlyWhatItWrote) {
  // mkdtemp writes the name it chose into this buffer, so it must be a writable array and not a
  // string literal.
  char pattern[] = "/tmp/vxl-menus-XXXXXX";
  fs::path root = ::mkdtemp(pattern);
  MenuFilesPlace place{.data_home = (root / "share").string(), .record_file = (root / "app/files.json").string()};
  fs::create_directories(root / "share/nemo/actions");
  // A file of another program in a folder that the publishing also uses. It has to outlive each
  // step below.
  std::ofstream(root / "share/nemo/actions/theirs.nemo_action") << "x";
  ASSERT_TRUE(publish_menu_files(
      place, {{"nemo/actions/a.nemo_action", "A", false}, {"nautilus/scripts/Vextrel/B", "B", true}}));
  struct stat info {};
  ASSERT_EQ(::stat((root / "share/nautilus/scripts/Vextrel/B").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // The second set lacks a and has B with new content. The record of the first call tells which
  // files may be deleted, so a goes, B is overwritten and theirs stays.
  ASSERT_TRUE(publish_menu_files(
      place, {{"nemo/actions/c.nemo_action", "C", false}, {"nautilus/scripts/Vextrel/B", "B2", true}}));
  EXPECT_FALSE(fs::exists(root / "share/nemo/actions/a.nemo_action"));
  std::ifstream kept(root / "share/nautilus/scripts/Vextrel/B");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "B2");
  // With B gone, its folder and the ones above it up to nautilus are empty and are removed as
  // well. The nemo folder was there before and still holds files.
  ASSERT_TRUE(publish_menu_files(place, {{"nemo/actions/c.nemo_action", "C", false}}));
  EXPECT_FALSE(fs::exists(root / "share/nautilus"));  // made by us, now empty
  // An empty set removes what is left of the published files and the record itself, as there is
  // nothing more to keep track of.
  ASSERT_TRUE(publish_menu_files(place, {}));
  EXPECT_FALSE(fs::exists(root / "share/nemo/actions/c.nemo_action"));
  EXPECT_TRUE(fs::exists(root / "share/nemo/actions/theirs.nemo_action"));
  EXPECT_FALSE(fs::exists(place.record_file));
  fs::remove_all(root);
}

// Menus an earlier version rendered in another shape (its record has no layout) are not taken
// for the current ones, though every file of them is there: they get rendered anew.
TEST(ShellMenuRenderings, MenusOfAnEarlierShapeCountAsMissing) {
  char pattern[] = "/tmp/vxl-menus-XXXXXX";
  fs::path root = ::mkdtemp(pattern);
  MenuFilesPlace place{.data_home = (root / "share").string(), .record_file = (root / "app/files.json").string()};
  fs::create_directories(root / "share/nautilus/scripts/Vextrel");
  fs::create_directories(root / "app");
  const auto script = root / "share/nautilus/scripts/Vextrel/Crop";
  std::ofstream(script) << "#!/bin/sh\n";
  // A record written by hand that lists the script but has no layout member. The script really
  // exists, so a missing file can't be the reason for the next check's answer.
  std::ofstream(place.record_file) << Json({{"files", {script.string()}}, {"folders", Json::array()}}).dump();
  EXPECT_FALSE(rendered_menu_places(place));
  // The old record is still good for cleaning up: the file it lists is deleted when the new set is
  // published, and the new record counts as current.
  ASSERT_TRUE(publish_menu_files(place, {{"nemo/actions/a.nemo_action", "A", false}}));
  EXPECT_FALSE(fs::exists(script));
  auto places = rendered_menu_places(place);
  ASSERT_TRUE(places);
  // One file for one file manager was published, so there is one place.
  EXPECT_EQ(places->size(), 1u);
  fs::remove_all(root);
}

// A tree that cannot be read is no empty tree: the menus already published stay.
TEST(ShellMenuRenderings, AnUnreadableTreeLeavesThePublishedMenus) {
  char pattern[] = "/tmp/vxl-menus-XXXXXX";
  fs::path root = ::mkdtemp(pattern);
  MenuFilesPlace place{.data_home = (root / "share").string(), .record_file = (root / "app/files.json").string()};
  ASSERT_TRUE(publish_menu_files(place, {{"nemo/actions/a.nemo_action", "A", false}}));
  // A folder stands where the registry file should be, so the tree fails to read instead of being
  // absent. An absent file would count as an empty tree.
  fs::create_directories(root / "registry.json");  // reading it fails
  vxl::platform::FileRegistry registry((root / "registry.json").string());
  // The failure must come back before anything is published. Treating the tree as empty would
  // publish an empty set, and that deletes the files of the last one.
  EXPECT_FALSE(render_file_manager_menus(registry, place));
  EXPECT_TRUE(fs::exists(root / "share/nemo/actions/a.nemo_action"));
  fs::remove_all(root);
}

// A writer killed while it wrote leaves its staging file; the next change clears those of
// ended writers and keeps those of running ones and every other name.
TEST(FileRegistry, TheNextChangeClearsTheStagingFilesOfEndedWriters) {
  char pattern[] = "/tmp/vxl-registry-XXXXXX";
  fs::path root = ::mkdtemp(pattern);
  // Gets a process number that belonged to a real process and is now free. The child leaves with
  // _exit so it doesn't run the test program's exit handlers, and waitpid is needed because an
  // unreaped child would still hold its number.
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  auto write = [&](const std::string& name) { std::ofstream((root / name).string()) << "{"; };
  // The name holds the writer's process number and a counter, and the counter plays no part in the
  // decision: 1 and 27 are both cleared.
  const std::vector<std::string> stale = {fmt::format(".registry-{}-1.tmp", ended),
                                          fmt::format(".registry-{}-27.tmp", ended)};
  // In order: this running process, process 1, which runs as long as the system does, a name
  // without the counter, one with something after .tmp, and one of another kind. The last three
  // use no complete staging name, so the ended process in two of them doesn't matter.
  const std::vector<std::string> kept = {fmt::format(".registry-{}-1.tmp", ::getpid()), ".registry-1-1.tmp",
                                         fmt::format(".registry-{}.tmp", ended),
                                         fmt::format(".registry-{}-1.tmp.old", ended), "notes.tmp"};
  for (const auto& name : stale) write(name);
  for (const auto& name : kept) write(name);
  vxl::platform::FileRegistry registry((root / "registry.json").string());
  // Any successful change will do; creating a key is the smallest one. The cleanup happens as part
  // of it.
  ASSERT_TRUE(registry.create_key("Software"));
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(root / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(root / name)) << name;
  fs::remove_all(root);
}

TEST(FileRegistry, KeepsTheTreeAcrossInstancesAndSetsADamagedFileAside) {
  char pattern[] = "/tmp/vxl-registry-XXXXXX";
  fs::path root = ::mkdtemp(pattern);
  std::string file = (root / "data/registry.json").string();
  {
    vxl::platform::FileRegistry registry(file);
    EXPECT_FALSE(registry.key_exists("A"));
    EXPECT_EQ(registry.delete_tree("A").error(), "No such file or directory (os error 2)");
    // Neither looking up a key nor a failed deletion creates the file. It appears with the first
    // real change, together with its folder data, which doesn't exist yet either.
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(registry.create_key("Software\\Vextrel\\RightClick"));
    // Key paths are compared without regard to case, so this writes to the key created above and
    // doesn't make a second one.
    ASSERT_TRUE(registry.set_value("software\\VEXTREL\\rightclick", "Signature", RegistryData::of_text("abc")));
    ASSERT_TRUE(registry.set_value("Software\\Vextrel\\RightClick", "Flags", RegistryData::of_number(32)));
    // Writing a value doesn't create its key; a missing key is an error.
    EXPECT_FALSE(registry.set_value("Software\\Missing", "x", RegistryData::of_text("y")));
  }
  vxl::platform::FileRegistry again(file);
  EXPECT_EQ(again.query_value("SOFTWARE\\vextrel\\RightClick", "signature").value().text, "abc");
  EXPECT_EQ(again.query_value("Software\\Vextrel\\RightClick", "Flags").value().number, 32u);
  // The listing gives the spelling of the creation, Vextrel, not the one of the later write.
  EXPECT_EQ(again.subkeys("Software").value(), std::vector<std::string>{"Vextrel"});
  // A transaction keeps what it wrote before it failed, like the operations one by one.
  auto failed = again.transaction(true, [](Registry& tree) -> vxl::Result<void> {
    EXPECT_TRUE(tree.create_key("Kept"));
    return tree.set_value("Missing", "x", RegistryData::of_text("y"));
  });
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
  // A new instance reads the file, which shows that the key was saved and isn't just held in
  // memory by the one that ran the transaction.
  EXPECT_TRUE(vxl::platform::FileRegistry(file).key_exists("kept"));
  // A damaged file reads as an empty tree, and the next change sets it aside as the stores do
  // (never over a copy set aside before) and starts afresh.
  std::ofstream(file + ".corrupt") << "older";
  std::ofstream(file, std::ios::trunc) << "{not json";
  // The file was changed behind this instance's back and it notices, so it doesn't answer from
  // what it read earlier. Reading alone leaves the damaged file where it is.
  EXPECT_FALSE(again.key_exists("Software"));
  ASSERT_TRUE(again.create_key("B"));
  EXPECT_TRUE(again.key_exists("B"));
  EXPECT_FALSE(again.key_exists("Software"));
  std::ifstream aside(file + ".corrupt-1");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), "{not json");
  fs::remove_all(root);
}

namespace {

// The menu's commands on the headless shell, with the data folders in a scratch folder.
const vxl::shell::CommandTable& commands() {
  // Built on the first call and then shared by the programs of all tests, since the handlers are
  // the same for each.
  static const vxl::shell::CommandTable table = [] {
    vxl::shell::CommandTable t;
    register_shell_menu_commands(t);
    return t;
  }();
  return table;
}

// A whole shell without windows on a screen. Its data folder is a scratch folder named through the
// environment before the shell is built. That setting holds for the entire process until the next
// Program replaces it.
struct Program {
  fs::path root;
  std::unique_ptr<vxl::shell::Shell> shell;
  // Owned by the shell and good only as long as it lives; kept here so the tests can look at
  // windows and requests.
  vxl::shell::HeadlessBackend* backend = nullptr;

  Program() {
    char pattern[] = "/tmp/vxl-shell-menu-XXXXXX";
    root = ::mkdtemp(pattern);
    ::setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
    // The key "secret" and the address have to agree with what call() sends, or the bridge
    // wouldn't treat the messages as coming from its own page.
    shell = std::make_unique<vxl::shell::Shell>(vxl::shell::Shell::Options{"secret", "vxl://localhost", {}});
    auto headless = std::make_unique<vxl::shell::HeadlessBackend>(*shell);
    // Taken before the ownership moves to the shell; afterwards the unique_ptr is empty.
    backend = headless.get();
    shell->set_backend(std::move(headless));
    install(*shell);
    shell->set_invoke_handler([](vxl::shell::App& app, vxl::shell::Invocation invocation) {
      return vxl::shell::dispatch(app, commands(), std::move(invocation));
    });
  }
  ~Program() {
    // The shell ends before its data folder is deleted, so it can't find the folder gone while it
    // still works. The deletion uses an error code because a destructor must not throw.
    shell.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  // Sends a command as a page in the window with this label would and waits for its answer. A
  // handler may answer later, so this thread plays the main loop until the callback has run.
  vxl::Result<vxl::Json> call(const std::string& label, const std::string& cmd, Json args = Json::object()) {
    std::optional<vxl::Result<vxl::Json>> answer;
    Json message{{"key", "secret"}, {"cmd", cmd}, {"args", args}};
    shell->bridge_message(label, "vxl://localhost/index.html", message.dump(),
                          [&](const vxl::Result<vxl::Json>& a) { answer = a; });
    // Up to 5000 rounds with a pause of a millisecond give a command at least five seconds. After
    // that the result is the error "no answer" and the test fails instead of hanging.
    for (int i = 0; i < 5000 && !answer; ++i) {
      shell->main_queue().drain();
      if (!answer) std::this_thread::sleep_for(1ms);
    }
    // One more round for work that was queued along with the answer, so a test sees its effects
    // when the call returns.
    shell->main_queue().drain();
    return answer.value_or(std::unexpected(std::string("no answer")));
  }
  // Puts success and failure into one text for the tables below. A success is JSON, so an empty
  // answer reads null and a text keeps its quotation marks, while an error is the bare sentence.
  std::string outcome(const std::string& label, const std::string& cmd, Json args = Json::object()) {
    auto answer = call(label, cmd, std::move(args));
    return answer ? answer->dump() : answer.error();
  }
};

}  // namespace

TEST(ShellMenuCommands, BindThenRegisterAndAnswerTheStatus) {
  Program p;
  const std::string invalid_interactive =
      "invalid args `interactive` for command `ensure_shell_menu`: invalid type: string \"true\", expected a boolean";
  struct Case {
    const char* command;
    Json args;
    std::string answer;
  };
  // The cases run in this order on one program and build on each other: the status is off, turns
  // on after update_shell_menu, goes off with set_shell_menu and comes back with
  // ensure_shell_menu. In the second case both arguments are unusable and the error is about
  // interactive, so the arguments are bound before the menu's content is judged.
  const Case cases[] = {
      {"shell_menu_status", Json::object(),
       R"({"platform":"linux","supported":true,"enabled":false,"reason":null,"places":[]})"},
      {"ensure_shell_menu", {{"menu", "text"}, {"interactive", "true"}}, invalid_interactive},
      {"ensure_shell_menu", {{"menu", Json::array()}, {"interactive", false}}, "Invalid right-click menu"},
      {"ensure_shell_menu", {{"menu", nullptr}, {"interactive", true}}, "Invalid right-click menu"},
      {"set_shell_menu", Json::object(), "missing required key enabled"},
      {"set_shell_menu", {{"enabled", false}}, "missing required key menu"},
      {"update_shell_menu", {{"menu", worked_example()}}, "null"},
      {"shell_menu_status", Json::object(),
       R"({"platform":"linux","supported":true,"enabled":true,"reason":null,"places":[)"},
      {"notification_permission", Json::object(), "\"allowed\""},
      {"set_shell_menu",
       {{"enabled", false}, {"menu", nullptr}},
       R"({"platform":"linux","supported":true,"enabled":false,"reason":null,"places":[]})"},
      {"ensure_shell_menu",
       {{"menu", worked_example()}, {"interactive", true}},
       R"({"platform":"linux","supported":true,"enabled":true,"reason":null,"places":[{"fileManager":"KDE")"},
  };
  for (const auto& c : cases) {
    // Searched for as a part of the answer, because the enabled statuses go on with places in the
    // scratch folder, whose name differs from run to run.
    auto got = p.outcome("main", c.command, c.args);
    EXPECT_NE(got.find(c.answer), std::string::npos) << c.command << " " << c.args.dump() << " → " << got;
  }
  // ensure switched compression on although the description had it off.
  vxl::platform::FileRegistry tree((p.root / "share/co.vextrel.converter/registry.json").string());
  EXPECT_TRUE(tree.key_exists("Software\\Classes\\SystemFileAssociations\\.png\\shell\\Vextrel.Compress"));
  EXPECT_TRUE(fs::exists(p.root / "share/kio/servicemenus/vextrel-convert-png.desktop"));
  EXPECT_TRUE(fs::exists(p.root / "share/nautilus-python/extensions/vextrel.py"));
}

namespace {

// The menus as the file managers read them from disk. Nautilus: the entries its extension
// gives a selection, through the Nautilus typelib (python3-nautilus). KDE: a service menu's
// submenu caption and its actions' names, separators as "--".
std::vector<std::string> nautilus_menu(const fs::path& extension, const std::vector<std::string>& files) {
  // The macro must be a string literal, as it is joined to its neighbours. The single quotes keep
  // names with blanks together, so the paths passed in may not contain a single quote themselves.
  std::string command = "/usr/bin/python3 '" VXL_NAUTILUS_MENU "' '" + extension.string() + "'";
  for (const auto& file : files) command += " '" + file + "'";
  std::vector<std::string> lines;
  // Error output is joined to the normal one, so a Python error shows up in the failed comparison
  // and isn't lost.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {"cannot run " + command};
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    if (line.ends_with('\n')) line.pop_back();
    lines.push_back(line);
  }
  // A failure adds a line, so a script that breaks without output can't pass for an empty menu.
  // The number is the raw wait status: exit code 1 appears as 256.
  if (int status = ::pclose(pipe); status != 0) lines.push_back("status " + std::to_string(status));
  return lines;
}

// Reads the file line by line and remembers the names under their section header, because the
// Actions line gives the order and stands apart from the captions. The numbers in substr are the
// lengths of the prefixes, such as 14 for X-KDE-Submenu=.
std::vector<std::string> kde_menu(const fs::path& file) {
  std::ifstream in(file);
  std::map<std::string, std::string> names;
  std::string line, section, submenu, actions;
  while (std::getline(in, line)) {
    if (line.starts_with("[")) section = line;
    if (line.starts_with("X-KDE-Submenu=")) submenu = line.substr(14);
    if (line.starts_with("Actions=")) actions = line.substr(8);
    if (line.starts_with("Name=")) names[section] = line.substr(5);
  }
  // An entry of its own stands in the menu itself.
  const std::string under = submenu.empty() ? "" : submenu + "/";
  std::vector<std::string> out;
  if (!submenu.empty()) out.push_back(under);
  std::stringstream list(actions);
  // The list ends with a semicolon, which yields no empty action after it. With the submenu
  // "Convert to", the list vxl1;_SEPARATOR_;vxl2; gives the first caption, "--" and the second
  // caption, the captions with "Convert to/" in front.
  for (std::string action; std::getline(list, action, ';');)
    out.push_back(action == "_SEPARATOR_" ? "--" : under + names["[Desktop Action " + action + "]"]);
  return out;
}

}  // namespace

TEST(ShellMenuCommands, TheRenderedMenusNestAsTheFileManagersShowThem) {
  Program p;
  // wav has no popular format and no compression, and mp4 below gets trim alone, so three types
  // with different menus are rendered.
  Json menu = menu_with(Json::parse(R"({"png":[["jpg",""],["jats_articleauthoring","Pandoc"]],
                                         "wav":[["mp3",""]]})"),
                        Json::parse(R"({"png":["jpg"]})"), Json::parse(R"(["png"])"), true);
  // A format label replaces the upper-case form of the format as the caption, so the underscore in
  // jats_articleauthoring doesn't reach the menu. The needed tool is still added after it.
  menu["formatLabels"] = {{"jpg", "JPG"}, {"jats_articleauthoring", "JATS ARTICLEAUTHORING"}, {"mp3", "MP3"}};
  menu["crop"] = Json::array({"png"});
  menu["trim"] = Json::array({"wav", "mp4"});
  menu["labels"]["crop"] = "Crop";
  menu["labels"]["trim"] = "Trim";
  auto status = p.call("main", "set_shell_menu", {{"enabled", true}, {"menu", menu}});
  ASSERT_TRUE(status) << status.error();
  // Nautilus: for a selection of one type that type's entries, nested as the cascades are.
  const auto extension = p.root / "share/nautilus-python/extensions/vextrel.py";
  // One name has a blank and the other an upper-case extension. Both must count as png, so the two
  // together are still a selection of one type.
  const auto png = (p.root / "a b.png").string(), upper = (p.root / "C.PNG").string(),
             wav = (p.root / "d.wav").string();
  const auto mp4 = (p.root / "e.mp4").string();
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> menu;
  };
  const Case nautilus_cases[] = {
      {{png, upper},
       {"Convert to/", "Convert to/JPG", "Convert to/JATS ARTICLEAUTHORING (needs Pandoc)",
        "Convert to/Open in Vextrel…", "Compress/", "Compress/Balanced (recommended)", "Compress/Smallest file",
        "Crop"}},
      {{wav}, {"Convert to/", "Convert to/MP3", "Convert to/Open in Vextrel…", "Trim"}},
      {{mp4}, {"Trim"}},
      // Several types, a type without entries, a folder, a name without an extension: nothing.
      {{png, wav}, {}},
      {{(p.root / "f.txt").string()}, {}},
      {{(p.root / "share").string()}, {}},
      {{(p.root / "png").string()}, {}},
  };
  // An unexpected line, such as an error or a status, makes the lists differ, so the empty menus
  // are checked as strictly as the full ones.
  for (const auto& c : nautilus_cases) EXPECT_EQ(nautilus_menu(extension, c.files), c.menu) << c.files.front();
  std::ifstream rendered(extension);
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(rendered), {}).find(R"(\"--vxl-crop\",\"--\",\"%1\"])"),
            std::string::npos);
  EXPECT_EQ(kde_menu(p.root / "share/kio/servicemenus/vextrel-trim-wav.desktop"), (std::vector<std::string>{"Trim"}));
  std::ifstream trim_action(p.root / "share/nemo/actions/vextrel-trim.nemo_action");
  std::string nemo_trim(std::istreambuf_iterator<char>(trim_action), {});
  EXPECT_NE(nemo_trim.find("Name=Trim\n"), std::string::npos) << nemo_trim;
  // The description lists wav before mp4. The action has them the other way round because it is
  // rendered from the stored tree, not from the list.
  EXPECT_NE(nemo_trim.find("Extensions=mp4;wav;\n"), std::string::npos) << nemo_trim;
  // Unlike the Nautilus menu above, this one shows the separators, in front of the entry that
  // needs a tool and in front of the open entry.
  EXPECT_EQ(kde_menu(p.root / "share/kio/servicemenus/vextrel-convert-png.desktop"),
            (std::vector<std::string>{"Convert to/", "Convert to/JPG", "--",
                                      "Convert to/JATS ARTICLEAUTHORING (needs Pandoc)", "--",
                                      "Convert to/Open in Vextrel…"}));
  Json places = (*status)["places"];
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(
      places[2].dump(),
      Json({{"fileManager", "Nautilus"}, {"folder", (p.root / "share/nautilus-python/extensions").string()}}).dump());

  // Deleted by the user: the status says so, and sending the same menu brings them back.
  fs::remove(extension);
  // The other file managers' menus are still there; one missing file is enough for the status to
  // say no.
  EXPECT_NE(p.outcome("main", "shell_menu_status").find(R"("enabled":false)"), std::string::npos);
  ASSERT_TRUE(p.call("main", "update_shell_menu", {{"menu", menu}}));
  // The four lines are the submenu, MP3, the open entry and Trim, so the restored extension works
  // again and isn't merely present.
  EXPECT_EQ(nautilus_menu(extension, {wav}).size(), 4u);
  EXPECT_NE(p.outcome("main", "shell_menu_status").find(R"("enabled":true)"), std::string::npos);
}

TEST(ShellMenuCommands, TheSetupWindowOpensOnceFromTheAppOnly) {
  Program p;
  // The windows that may not open the setup, the setup window itself among them. The label of a
  // quick job carries an identifier after the prefix, so it has to be refused as well as the plain
  // one.
  for (const char* label :
       {"log", "update", "quick", "quick-job-1b4e28ba-2fa1-41d2-883f-0016d3cca427", "right-click-setup"})
    EXPECT_EQ(p.outcome(label, "open_shell_menu_repair"), "Open right-click setup from the app") << label;
  // The refusals came before a window was created.
  EXPECT_FALSE(p.shell->windows().exists("right-click-setup"));
  EXPECT_EQ(p.outcome("main", "open_shell_menu_repair"), "null");
  auto& windows = p.shell->windows();
  ASSERT_TRUE(windows.exists("right-click-setup"));
  EXPECT_EQ(windows.title("right-click-setup").value(), "Right-click menu");
  const auto* record = p.backend->record("right-click-setup");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->size, (vxl::shell::Size{420, 390}));
  EXPECT_EQ(record->definition.min_width, 360);
  EXPECT_EQ(record->definition.min_height, 330);
  EXPECT_TRUE(record->definition.center);
  // Counted after the first opening. If the second call showed, focused or resized the window
  // through the backend, this number would grow.
  auto requests = p.backend->requests().size();
  EXPECT_EQ(p.outcome("settings", "open_shell_menu_repair"), "null");
  EXPECT_EQ(p.backend->requests().size(), requests);  // the open window is left exactly as it was
  ASSERT_TRUE(windows.close("right-click-setup"));
  // Lets the work queued by the closing finish, so the next call meets a window that is gone and
  // has to create it anew.
  p.shell->main_queue().drain();
  EXPECT_EQ(p.outcome("tool-setup", "open_shell_menu_repair"), "null");
  EXPECT_TRUE(windows.exists("right-click-setup"));
}

TEST(ShellMenuCommands, WorkflowTestingBindsAndRefuses) {
  Program p;
  const Json action{{"action", "convert"}, {"format", "png"}};
  struct Case {
    const char* label;
    const char* command;
    Json args;
    const char* answer;
  };
  // The cases show the order of the checks. Arguments are bound first, then quick_workflow_run
  // looks at the window, and last comes whether testing is enabled, so the source path need not
  // exist. A strength must be a JSON integer from 0 to 255: both ends get past the binding, while
  // 256, -1, 2.5 and even 1.0 don't. A job of null is accepted as an argument, but a missing job
  // is not.
  const Case cases[] = {
      {"main",
       "quick_workflow_run",
       {{"source", "/nowhere.png"}, {"action", action}},
       "Right-click workflow testing is not enabled"},
      {"quick",
       "quick_workflow_run",
       {{"source", "/nowhere.png"}, {"action", action}, {"strength", 255}, {"edit", Json::array()}},
       "Workflow controller must run in the main window"},
      {"settings",
       "quick_workflow_run",
       {{"source", "x"}, {"action", action}, {"strength", 0}, {"edit", nullptr}},
       "Workflow controller must run in the main window"},
      {"main", "quick_workflow_run", {{"action", action}}, "invalid args `source`"},
      {"main", "quick_workflow_run", {{"source", "x"}, {"action", {{"action", "rotate"}}}}, "invalid args `action`"},
      {"main",
       "quick_workflow_run",
       {{"source", "x"}, {"action", action}, {"strength", 256}},
       "invalid args `strength`"},
      {"main",
       "quick_workflow_run",
       {{"source", "x"}, {"action", action}, {"strength", -1}},
       "invalid args `strength`"},
      {"main",
       "quick_workflow_run",
       {{"source", "x"}, {"action", action}, {"strength", 2.5}},
       "invalid args `strength`"},
      {"main",
       "quick_workflow_run",
       {{"source", "x"}, {"action", action}, {"strength", 1.0}},
       "invalid args `strength`"},
      {"main", "quick_workflow_started", {{"job", nullptr}}, "Only the real test worker may report a job"},
      {"main", "quick_workflow_started", Json::object(), "invalid args `job`"},
      {"main", "quick_workflow_finished", {{"report", 1}}, "Only the real test worker may finish a job"},
      {"log", "quick_workflow_cleanup", {{"directory", "/tmp"}}, "Right-click workflow testing is not enabled"},
      {"main", "quick_workflow_cleanup", {{"directory", 5}}, "invalid args `directory`"},
  };
  for (const auto& c : cases) {
    // All cases can share one program because each of them is refused, so none leaves a job behind
    // for the next.
    auto got = p.outcome(c.label, c.command, c.args);
    EXPECT_NE(got.find(c.answer), std::string::npos)
        << c.label << " " << c.command << " " << c.args.dump() << " → " << got;
  }
}
