// The shell's updater component: versions, minisign signatures, the endpoint's answer and the
// install step on a temporary program root.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "minisign_fixture.hpp"
#include "shell/components/minisign.hpp"
#include "shell/components/semver.hpp"
#include "shell/components/update_package.hpp"
#include "shell/components/updater.hpp"

namespace fs = std::filesystem;
using namespace vxl::shell;

namespace {

// Both halves rest on parse_semver: the first table checks which texts it accepts, and the second
// feeds its results to compare_semver to check their order.
TEST(UpdaterVersions, ParseAndOrder) {
  struct Case {
    const char* text;
    bool valid;
  };
  // A valid text is exactly three decimal numbers without leading zeros, sign, prefix or suffix.
  // The last row begins with 2 to the power of 64, one more than an unsigned 64-bit number holds,
  // so an overflowing part must give no value instead of wrapping to 0.
  for (auto [text, valid] : std::vector<Case>{{"2.0.0", true},
                                              {"10.20.30", true},
                                              {"0.0.0", true},
                                              {"2.0", false},
                                              {"2.0.0.1", false},
                                              {"v2.0.0", false},
                                              {"02.0.0", false},
                                              {"2.0.-1", false},
                                              {"2.0.0-beta", false},
                                              {"", false},
                                              {"18446744073709551616.0.0", false}})
    EXPECT_EQ(parse_semver(text).has_value(), valid) << text;
  struct Order {
    const char* left;
    const char* right;
    int sign;
  };
  // The pair 2.10.0 and 2.9.9 shows that parts compare as numbers: as text, "10" would sort before
  // "9" and the sign would come out as -1.
  for (auto [left, right, sign] : std::vector<Order>{
           {"2.0.0", "2.0.1", -1}, {"2.10.0", "2.9.9", 1}, {"3.0.0", "2.99.99", 1}, {"2.0.0", "2.0.0", 0}}) {
    // Both results are dereferenced unchecked, so a text added to this table must be one that
    // parse_semver accepts.
    auto c = compare_semver(*parse_semver(left), *parse_semver(right));
    EXPECT_EQ(c < 0 ? -1 : c > 0 ? 1 : 0, sign) << left << " vs " << right;
  }
}

// Public vectors of minisign's format (message "test").
TEST(UpdaterSignatures, KnownAnswers) {
  // verify_minisign takes the key and the signature as Base64 of the whole minisign text, comment
  // lines included, so the vectors are wrapped once more here.
  auto key = vxl::test::base64(
      "untrusted comment: minisign public key "
      "E7620F1842B4E81F\nRWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3\n");
  auto prehashed = vxl::test::base64(
      "untrusted comment: signature from minisign secret key\n"
      "RUQf6LRCGA9i559r3g7V1qNyJDApGip8MfqcadIgT9CuhV3EMhHoN1mGTkUidF/z7SrlQgXdy8ofjb7bNJJylDOocrCo8KLzZwo=\n"
      "trusted comment: timestamp:1556193335\tfile:test\n"
      "y/rUw2y8/hOUYjZU71eHp/Wo1KZ40fGy2VJEDl34XMJM+TX48Ss/17u3IvIfbVR1FkZZSNCisQbuQY+bHwhEBg==\n");
  auto legacy = vxl::test::base64(
      "untrusted comment: signature from minisign secret key\n"
      "RWQf6LRCGA9i59SLOFxz6NxvASXDJeRtuZykwQepbDEGt87ig1BNpWaVWuNrm73YiIiJbq71Wi+dP9eKL8OC351vwIasSSbXxwA=\n"
      "trusted comment: timestamp:1555779966\tfile:test\n"
      "QtKMXWyYcwdpZAlPF7tE2ENJkRd1ujvKjlj1m9RtHTBnZPa5WKU5uWRs5GoP5M/VqE81QFuMKI5k/SfNQUaOAA==\n");
  auto a = verify_minisign("test", key, prehashed);
  ASSERT_TRUE(a) << a.error();
  // On success the verifier returns the trusted comment without its "trusted comment: " prefix.
  // check_signed_version takes text of this form.
  EXPECT_EQ(*a, "timestamp:1556193335\tfile:test");
  auto b = verify_minisign("test", key, legacy);
  ASSERT_TRUE(b) << b.error();
  // Only the case of the last letter differs from the signed message, and both signature forms
  // have to notice it.
  EXPECT_FALSE(verify_minisign("tesT", key, prehashed));
  EXPECT_FALSE(verify_minisign("tesT", key, legacy));
}

// Starts from one good signature and changes a single thing per row, so that a wrong result points
// at the check concerned. The rows expected to pass show that the inputs were sound before the
// change.
TEST(UpdaterSignatures, TamperedFormsAreRefused) {
  vxl::test::MinisignKey key;
  vxl::test::MinisignKey other;
  const std::string package = "package bytes";
  const std::string comment = "timestamp:1\tfile:p.tar.gz\tversion:2.1.0";
  auto good = key.sign_b64(package, comment);
  // The signature is decoded to its text lines so that single lines can be edited. The edited
  // copies are encoded again in the table below.
  auto sig_file = *decode_base64_text(good);
  auto altered_comment = sig_file;
  // The count 13 is the length of "version:2.1.0", so the field is swapped for one of equal
  // length. The package signature still fits; only the second signature, which covers the trusted
  // comment, can expose the change.
  altered_comment.replace(altered_comment.find("version:2.1.0"), 13, "version:9.9.9");
  auto crlf = sig_file;
  // After the insertion the line feed sits at at + 1, so the search resumes at at + 2. Resuming
  // any earlier would find the same line feed again and never end.
  for (auto at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
  auto short_line = sig_file;
  // The offset 5 from the line feed is the fifth character of the second line, the one with the
  // signature. Dropping it leaves that Base64 line one character short.
  short_line.erase(short_line.find('\n') + 5, 1);

  struct Case {
    const char* name;
    std::string package;
    std::string key;
    std::string signature;
    bool accepted;
  };
  std::string flipped = package;
  // Flips the lowest bit of the fourth byte, turning "k" into "j", while the length stays the
  // same.
  flipped[3] ^= 1;
  // In the row with the same key id, the other key signs under this key's id. A comparison of ids
  // alone would let it pass, so the refusal has to come from the signature check itself.
  for (const auto& c : std::vector<Case>{
           {"good, prehashed", package, key.public_key_b64(), good, true},
           {"good, legacy", package, key.public_key_b64(), key.sign_b64(package, comment, false), true},
           {"CRLF lines", package, key.public_key_b64(), vxl::test::base64(crlf), true},
           {"one flipped bit", flipped, key.public_key_b64(), good, false},
           {"truncated package", package.substr(0, 5), key.public_key_b64(), good, false},
           {"another key", package, other.public_key_b64(), good, false},
           {"same key id, another key", package, key.public_key_b64(),
            other.sign_b64(package, comment, true, "", key.id()), false},
           {"altered trusted comment", package, key.public_key_b64(), vxl::test::base64(altered_comment), false},
           {"unknown algorithm", package, key.public_key_b64(), key.sign_b64(package, comment, true, "Ex"), false},
           {"damaged signature line", package, key.public_key_b64(), vxl::test::base64(short_line), false},
           {"not Base64", package, key.public_key_b64(), "%%%%", false},
           {"empty key", package, "", good, false},
       }) {
    // The result holds either the trusted comment or an error text, and the failure message prints
    // whichever is present.
    auto verified = verify_minisign(c.package, c.key, c.signature);
    EXPECT_EQ(verified.has_value(), c.accepted) << c.name << ": " << (verified ? *verified : verified.error());
  }
}

TEST(UpdaterSignatures, SignedVersionMustMatchTheOffer) {
  struct Case {
    const char* comment;
    const char* offered;
    bool accepted;
  };
  // The comment is read as fields separated by tabs, and a field counts only if it begins with
  // "version:", so "file:version:2.1.0" does not. One leading "v" is tolerated, "2.1" does not
  // stand for "2.1.0", and "beta-7" passes because the texts are equal although it is no semantic
  // version.
  for (auto [comment, offered, accepted] : std::vector<Case>{
           {"timestamp:1\tversion:2.1.0", "2.1.0", true},
           {"version:v2.1.0\tfile:x", "2.1.0", true},
           {"timestamp:1\tversion:2.1", "2.1.0", false},
           {"timestamp:1\tversion:2.2.0", "2.1.0", false},
           {"timestamp:1\tfile:version:2.1.0", "2.1.0", false},
           {"timestamp:1\tfile:x", "2.1.0", false},
           {"version:beta-7", "beta-7", true},
       })
    EXPECT_EQ(check_signed_version(comment, offered).has_value(), accepted) << comment << " / " << offered;
  auto missing = check_signed_version("timestamp:1", "2.1.0");
  ASSERT_FALSE(missing);
  // Only the beginning of the sentence is compared, so its ending may change without breaking the
  // test.
  EXPECT_TRUE(missing.error().starts_with("The update signature does not specify the version it was signed for"));
}

TEST(UpdaterEndpoint, AnswersBecomeOffersOnlyWhenNewer) {
  // The key and the timeout of 600,000 ms, ten minutes, come from the settings and not from the
  // answer. The checks after the table expect both to be carried into the offer.
  UpdaterSettings settings{.endpoint = "https://u.invalid/",
                           .public_key = "KEY",
                           .current_version = "2.0.0",
                           .request_timeout = std::chrono::milliseconds(600'000)};
  auto answer = [](long status, std::string body) {
    FetchResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
  };
  struct Case {
    const char* name;
    FetchResponse response;
    int outcome;  // 0 none, 1 offer, -1 error
  };
  const std::string offer = R"({"version":"2.1.0","notes":"Faster","url":"https://u.invalid/p","signature":"S"})";
  // A complete answer with the same or an older version counts as no offer, not as an error. An
  // unreadable version or a missing url is an error, so a broken answer is not mistaken for being
  // up to date.
  for (const auto& c : std::vector<Case>{
           {"204", answer(204, ""), 0},
           {"empty object", answer(200, "{}"), 0},
           {"newer", answer(200, offer), 1},
           {"same version", answer(200, R"({"version":"2.0.0","url":"u","signature":"S"})"), 0},
           {"older version", answer(200, R"({"version":"1.9.9","url":"u","signature":"S"})"), 0},
           {"server error", answer(500, "oops"), -1},
           {"not JSON", answer(200, "<html>"), -1},
           {"no url", answer(200, R"({"version":"2.1.0","signature":"S"})"), -1},
           {"bad version", answer(200, R"({"version":"next","url":"u","signature":"S"})"), -1},
       }) {
    auto read = read_update_answer(c.response, settings);
    // The result is an optional inside an expected. The error must be tested first, because a
    // failed result may not be dereferenced to look at the optional.
    int outcome = !read ? -1 : *read ? 1 : 0;
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
  auto read = read_update_answer(answer(200, offer), settings);
  // Both layers are asserted, since the lines below dereference both.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->version, "2.1.0");
  EXPECT_EQ((*read)->notes, "Faster");
  EXPECT_EQ((*read)->public_key, "KEY");
  EXPECT_EQ((*read)->timeout, std::chrono::milliseconds(600'000));
  auto quiet =
      read_update_answer(answer(200, R"({"version":"2.1.0","notes":null,"url":"u","signature":"S"})"), settings);
  // A JSON null for the notes gives an offer without notes instead of an error or an empty text.
  EXPECT_FALSE((*quiet)->notes);

  // Only the current version is passed in. The expected address names linux and x86_64 literally,
  // so this line holds for that target alone.
  EXPECT_EQ(fill_update_endpoint("https://h/api?target={{target}}&arch={{arch}}&current={{current_version}}", "2.0.0"),
            "https://h/api?target=linux&arch=x86_64&current=2.0.0");
}

// A tar.gz written entry by entry, so that hostile entries can be made too.
struct Entry {
  std::string name;
  std::string content;
  // The default mode has no execute bit, so an entry meant as the program must ask for 0755.
  int mode = 0644;
  unsigned type = AE_IFREG;
  // Target of a symbolic link. It is written only when not empty, and the entry also needs the
  // type AE_IFLNK.
  std::string link;
};

// Builds the archive in memory: libarchive hands each finished block to the write callback, which
// appends it to the returned string. Names are passed through as given, including absolute ones
// and ones with "..".
std::string tar_gz(const std::vector<Entry>& entries) {
  std::string out;
  std::unique_ptr<struct archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
  // Filter and format have to be chosen before the archive is opened for writing.
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  archive_write_open(
      writer.get(), &out, nullptr,
      [](struct archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
        // libarchive expects the number of bytes taken, so reporting the full length tells it that
        // the block is done.
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const auto& e : entries) {
    std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                               &archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_filetype(entry.get(), e.type);
    archive_entry_set_perm(entry.get(), e.mode);
    if (!e.link.empty()) archive_entry_set_symlink(entry.get(), e.link.c_str());
    // The size goes into the header, which is written before the content, so it must be set first.
    // Folders and links carry no data and get 0.
    archive_entry_set_size(entry.get(), e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
    archive_write_header(writer.get(), entry.get());
    if (e.type == AE_IFREG) archive_write_data(writer.get(), e.content.data(), e.content.size());
  }
  // Closing writes the end of the tar stream and of the gzip stream through the callback. Without
  // it before the return, the string could lack its tail.
  archive_write_close(writer.get());
  return out;
}

// A temporary install root laid out as versions/<version>/bin/vextrel with a "current" link to the
// running version. It is removed again when the object goes out of scope.
struct ProgramRoot {
  fs::path root;
  ProgramRoot() {
    std::string pattern = (fs::temp_directory_path() / "vxl-update-root-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
    // constant text.
    root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "versions/2.0.0/bin");
    std::ofstream(root / "versions/2.0.0/bin/vextrel") << "old";
    // The link target is relative to the root, so the link holds wherever the temporary folder
    // lies, and current() can be compared with a fixed text.
    fs::create_directory_symlink("versions/2.0.0", root / "current");
  }
  ~ProgramRoot() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  // Returns the text stored in the link, unresolved, for example "versions/2.0.0".
  std::string current() const { return fs::read_symlink(root / "current").string(); }
  // Nothing but versions/ and current: no staging folder left behind.
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(root), {})); }
};

TEST(UpdaterPackage, InstallsAndSwapsCurrent) {
  ProgramRoot root;
  auto package = tar_gz({{"vextrel-2.1.0/", "", 0755, AE_IFDIR},
                         {"vextrel-2.1.0/bin/vextrel", "new", 0755},
                         {"vextrel-2.1.0/share/readme", "hello"}});
  auto program = install_update_package(root.root.string(), "2.1.0", package);
  ASSERT_TRUE(program) << program.error();
  // The returned path leads through "current" and not through the version folder, so it starts
  // whatever version the link names.
  EXPECT_EQ(*program, (root.root / "current/bin/vextrel").string());
  EXPECT_EQ(root.current(), "versions/2.1.0");
  std::ifstream in(*program);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "new");
  // The previous version stays on disk after the swap.
  EXPECT_TRUE(fs::exists(root.root / "versions/2.0.0/bin/vextrel"));
  EXPECT_EQ(root.entries(), 2u);
  // Installing the same version again replaces the folder.
  ASSERT_TRUE(install_update_package(root.root.string(), "2.1.0", package));
  EXPECT_EQ(root.entries(), 2u);
}

TEST(UpdaterPackage, RefusedPackagesLeaveTheRunningVersion) {
  auto good = tar_gz({{"vextrel-2.1.0/bin/vextrel", "new", 0755}});
  struct Case {
    const char* name;
    std::string version;
    std::string package;
  };
  // The rows for climbing out, the absolute entry and the link start with a valid program, so only
  // their second entry can cause the refusal. The archive in "other version inside" is sound, but
  // its top folder says 2.1.0 while 2.2.0 is asked for.
  for (const auto& c : std::vector<Case>{
           {"not an archive", "2.1.0", "plain text"},
           {"wrong top folder", "2.1.0", tar_gz({{"other/bin/vextrel", "x", 0755}})},
           {"other version inside", "2.2.0", good},
           {"no program", "2.1.0", tar_gz({{"vextrel-2.1.0/share/readme", "x"}})},
           {"program not executable", "2.1.0", tar_gz({{"vextrel-2.1.0/bin/vextrel", "x", 0644}})},
           {"climbs out", "2.1.0",
            tar_gz({{"vextrel-2.1.0/bin/vextrel", "x", 0755}, {"vextrel-2.1.0/../../evil", "x"}})},
           {"absolute entry", "2.1.0", tar_gz({{"vextrel-2.1.0/bin/vextrel", "x", 0755}, {"/tmp/vxl-evil", "x"}})},
           {"symbolic link", "2.1.0",
            tar_gz({{"vextrel-2.1.0/bin/vextrel", "x", 0755}, {"vextrel-2.1.0/lib", "", 0777, AE_IFLNK, "/etc"}})},
           {"version with a slash", "../2.1.0", good},
       }) {
    // Each row gets a fresh root, so leftovers of one refusal cannot hide or cause another.
    ProgramRoot root;
    auto installed = install_update_package(root.root.string(), c.version, c.package);
    EXPECT_FALSE(installed) << c.name;
    // A refusal must leave three things alone: the link, the count of entries in the root, and the
    // place where the new version folder would have gone.
    EXPECT_EQ(root.current(), "versions/2.0.0") << c.name;
    EXPECT_EQ(root.entries(), 2u) << c.name;
    EXPECT_FALSE(fs::exists(root.root / "versions" / c.version)) << c.name;
  }
  EXPECT_FALSE(fs::exists("/tmp/vxl-evil"));
}

// The package is judged by its signature before the install step sees it: a tar reader alone
// accepts a stream whose damage lies past the last entry.
TEST(UpdaterPackage, TamperedPackagesFailVerification) {
  vxl::test::MinisignKey key;
  vxl::test::MinisignKey stranger;
  auto package = tar_gz({{"vextrel-2.1.0/bin/vextrel", std::string(5000, 'x'), 0755}});
  auto comment = [](const char* version) { return std::string("timestamp:1\tfile:p.tar.gz\tversion:") + version; };
  UpdateOffer offer;
  offer.version = "2.1.0";
  offer.public_key = key.public_key_b64();
  offer.signature = key.sign_b64(package, comment("2.1.0"));
  // The unchanged offer has to pass first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(verify_update_package(offer, package));

  std::string flipped = package;
  flipped[flipped.size() / 2] ^= 0x01;
  struct Case {
    const char* name;
    std::string bytes;
    std::string signature;
  };
  // The truncated row drops the last 8 bytes, which in gzip are the checksum and the length, so
  // the packed file content itself is still complete. The last two rows carry valid signatures by
  // the right key and fail on the signed version alone.
  for (const auto& c : std::vector<Case>{
           {"one flipped bit", flipped, offer.signature},
           {"truncated", package.substr(0, package.size() - 8), offer.signature},
           {"signed by another key", package, stranger.sign_b64(package, comment("2.1.0"))},
           {"signed as an older version", package, key.sign_b64(package, comment("2.0.0"))},
           {"signed without a version", package, key.sign_b64(package, "timestamp:1")},
       }) {
    UpdateOffer tampered = offer;
    tampered.signature = c.signature;
    EXPECT_FALSE(verify_update_package(tampered, c.bytes)) << c.name;
  }
}

TEST(UpdaterPackage, OnlyPerUserInstallsUpdateThemselves) {
  ProgramRoot root;
  auto own = update_install_root((root.root / "versions/2.0.0/bin/vextrel").string());
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(*own, root.root.string());
  // The second path has the full versions/<version>/bin layout but lies under /usr, so the layout
  // alone is not enough. The last one lacks the bin folder.
  for (const char* program : {"/usr/bin/vextrel", "/usr/lib/vextrel/versions/2.0.0/bin/vextrel", "/work/build/vextrel",
                              "/opt/x/versions/2.0.0/vextrel"})
    EXPECT_FALSE(update_install_root(program)) << program;
}

// scripts/make-package signs the way the verifier reads, and its archive installs.
TEST(UpdaterPackage, MakePackageOutputVerifiesAndInstalls) {
  // Serves as scratch space and as the install target at once. The build and output folders lie
  // inside it, so they disappear with it.
  ProgramRoot work;
  auto build = work.root / "build";
  fs::create_directories(build / "config");
  // The trailing comma after the version makes this text invalid as strict JSON, and the packaging
  // script has to read the version from it all the same.
  std::ofstream(build / "config/app.json") << "{\n  \"productName\": \"Vextrel\",\n  \"version\": \"2.1.0\",\n}\n";
  std::ofstream(build / "vextrel") << "#!/bin/sh\necho 2.1.0\n";
  // The execute bit must survive packaging, because the install step refuses a program without it.
  fs::permissions(build / "vextrel", fs::perms::owner_all);
  std::ofstream(build / "vextrel-helper") << "#!/bin/sh\necho helper\n";
  fs::permissions(build / "vextrel-helper", fs::perms::owner_all);
  fs::create_directories(build / "gstreamer-1.0");
  std::ofstream(build / "gstreamer-1.0/libgstvxlasset.so") << "plugin";
  fs::create_directories(build / "web-extensions");
  std::ofstream(build / "web-extensions/libvxlpage.so") << "extension";
  auto key = work.root / "key.pem";
  auto out = work.root / "out";
  // Creates an Ed25519 key and hands its path to the script through VXL_PACKAGE_KEY. The script
  // starts only if the key was made; its normal output is dropped, while its error output stays
  // visible.
  std::string run = "openssl genpkey -algorithm ed25519 -out '" + key.string() + "' && VXL_PACKAGE_KEY='" +
                    key.string() + "' '" VXL_MAKE_PACKAGE "' '" + build.string() + "' '" + out.string() +
                    "' >/dev/null";
  ASSERT_EQ(std::system(run.c_str()), 0);
  // A file that cannot be opened reads as empty text, so a missing output shows up as a failed
  // check further down.
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  auto package = read(out / "vextrel-2.1.0-linux-x86_64.tar.gz");
  UpdateOffer offer;
  offer.version = "2.1.0";
  offer.public_key = read(out / "update-key.b64");
  // The script writes the key file already in Base64 but the signature as plain minisign text, so
  // only the signature is wrapped here.
  offer.signature = vxl::test::base64(read(out / "vextrel-2.1.0-linux-x86_64.tar.gz.minisig"));
  auto verified = verify_update_package(offer, package);
  ASSERT_TRUE(verified) << verified.error();
  // Package, key and signature stay the same. Only the offered version moves, which shows that the
  // script signs the version into the trusted comment.
  offer.version = "2.2.0";
  EXPECT_FALSE(verify_update_package(offer, package));
  auto program = install_update_package(work.root.string(), "2.1.0", package);
  ASSERT_TRUE(program) << program.error();
  EXPECT_EQ(read(*program), "#!/bin/sh\necho 2.1.0\n");
  // The conversion helper lies beside the program it serves.
  EXPECT_EQ(read(fs::path(*program).parent_path() / "vextrel-helper"), "#!/bin/sh\necho helper\n");
  // The media source plugin comes with the program, beside its bin folder.
  EXPECT_EQ(read(fs::path(*program).parent_path().parent_path() / "lib/gstreamer-1.0/libgstvxlasset.so"), "plugin");
  // Two steps up from the program lead from bin to the version folder. The build's web-extensions
  // folder arrives under lib as vextrel-web-extensions.
  EXPECT_EQ(read(fs::path(*program).parent_path().parent_path() / "lib/vextrel-web-extensions/libvxlpage.so"),
            "extension");
}

}  // namespace
