// The catalogue's records, their trust and the receipts: strict reading with exact refusals,
// a byte-stable writer, signatures over exact bytes and the cached pair read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base64.hpp"
#include "tool_install/catalogue.hpp"
#include "tool_install/download_sources.hpp"
#include "tool_install/receipts.hpp"
#include "tool_install/trust.hpp"
#include "tool_install/vendor_assets.hpp"
#include "tool_install_fixture.hpp"

namespace {

using namespace vxl::tool_install;
using vxl::testing::HomeScope;
using vxl::testing::read_text;
using vxl::testing::SigningKey;
using vxl::testing::write_text;

// Sixty-four lowercase hex digits, the form the vendor rules accept for a digest. VendorAssetRules
// shows that 64 uppercase letters are refused.
constexpr std::string_view kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// `extra` is pasted in after `bin` and before the closing brace, so it has to begin with a comma.
// It can also repeat a key already written, which is how the duplicate `size` case is made.
std::string asset_json(std::string_view extra = "") {
  return std::string(R"({"version":"7.1","asset":"ffmpeg.tar.gz","sha256":")") + std::string(kSha) +
         R"(","size":1000,"format":"tar.gz","bin":"ffmpeg/bin/ffmpeg")" + std::string(extra) + "}";
}

// `platforms` is the raw inside of the platforms object, without its braces. The four closing
// braces end platforms, ffmpeg, tools and the document, in that order.
std::string catalogue(std::string_view platforms) {
  return std::string(R"({"schema":1,"bundle":"tools-1","tools":{"ffmpeg":{"name":"FFmpeg","license":"LGPL",)") +
         R"("homepage":"https://ffmpeg.invalid","platforms":{)" + std::string(platforms) + "}}}}";
}

// An asset with the fields a case sets; the rest as read from an absent key.
PlatformAsset make_asset(std::string version, std::string asset, std::string sha256, std::uint64_t size,
                         std::string format, std::string bin = "", std::optional<std::string> url = std::nullopt) {
  // Fields not assigned here, such as `origin`, `install_to` and `minimum_os`, keep their
  // defaults, so a rule that looks at them sees an asset that never mentioned them.
  PlatformAsset a;
  a.version = std::move(version);
  a.asset = std::move(asset);
  a.sha256 = std::move(sha256);
  a.size = size;
  a.format = std::move(format);
  a.bin = std::move(bin);
  a.download_url = std::move(url);
  return a;
}

// The reader's sentence without its position.
std::string refusal(std::string_view document) {
  // A document that reads without error gives the word "read", so accepted and refused documents
  // can share one table and one comparison.
  auto read = read_manifest(document);
  if (read) return "read";
  // The search runs from the end because a message may quote text from the document. Only the last
  // " at line " can be the position the reader added.
  auto at = read.error().rfind(" at line ");
  return at == std::string::npos ? read.error() : read.error().substr(0, at);
}

// For the array form, the length in the message depends on what went wrong. `[1,"b"]` gives 4
// because the two addresses at indexes 2 and 3 have defaults and `tools` at index 4 is the first
// element that can't be left out. An asset of five elements gives 5 for the same reason: `bin`
// sits at index 5. Too many elements give the real count instead, as the six-element array does.
TEST(CatalogueRecords, StrictReadingRefusesWithTheRecordsSentences) {
  // One whole tool member, used twice in the last case. A repeated record field is refused, but a
  // repeated key in the map of tools is allowed, so that document reads.
  const std::string tool = R"("ffmpeg":{"name":"F","license":"L","homepage":"H","platforms":{}})";
  // `expected` holds the reader's sentence without its position. Number cases keep the spelling of
  // the source, so `1e3` and `1.0` are reported as floating point even though their values are
  // whole.
  struct Case {
    std::string document;
    std::string expected;
  } cases[] = {
      {R"({"bundle":"b","tools":{}})", "missing field `schema`"},
      // Only the first missing field in declaration order is named.
      {R"({"bundle":"b"})", "missing field `schema`"},
      // A key that differs in letter case is unknown: skipped, so `schema` is missing.
      {R"({"Schema":1,"bundle":"b","tools":{}})", "missing field `schema`"},
      {R"({"schema":1,"schema":1,"bundle":"b","tools":{}})", "duplicate field `schema`"},
      {R"({"schema":1,"bundle":"b","tools":{"t":{"name":"a","name":"a","license":"L","homepage":"H","platforms":{}}}})",
       "duplicate field `name`"},
      {R"({"schema":1,"bundle":"b","tools":{"t":{"name":"a","license":"L","homepage":"H"}}})",
       "missing field `platforms`"},
      {"[1,\"b\"]", "invalid length 4, expected struct Manifest with 5 elements"},
      {R"([1,"b","","",{},"extra"])", "invalid length 6, expected struct Manifest with 5 elements"},
      {"\"text\"", "invalid type: string \"text\", expected struct Manifest"},
      {"7", "invalid type: integer `7`, expected struct Manifest"},
      {R"({"schema":4294967296,"bundle":"b","tools":{}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"schema":-1,"bundle":"b","tools":{}})", "invalid value: integer `-1`, expected u32"},
      {R"({"schema":1.0,"bundle":"b","tools":{}})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"schema":1,"bundle":null,"tools":{}})", "invalid type: null, expected a string"},
      {R"({"schema":1,"bundle":"b","releaseUrl":null,"tools":{}})", "invalid type: null, expected a string"},
      {R"({"schema":1,"bundle":"b","tools":{"t":{"name":"a","license":"L","homepage":"H","verifyArgs":[1],"platforms":{}}}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"schema":1,"bundle":"b","tools":{"t":{"name":"a","license":"L","homepage":"H","verifyArgs":"x","platforms":{}}}})",
       "invalid type: string \"x\", expected a sequence"},
      {R"({"schema":1,"bundle":"b","tools":[]})", "invalid type: sequence, expected a map"},
      {R"({"schema":1,"bundle":"b","tools":{}} x)", "trailing characters"},
      {"\xEF\xBB\xBF{\"schema\":1,\"bundle\":\"b\",\"tools\":{}}", "expected value"},
      // Assets: the same rules with their own record name and length.
      {catalogue(R"("k":{"version":"1"})"), "missing field `asset`"},
      {catalogue(R"("k":{"version":"1","asset":"a","size":1,"format":"f"})"), "missing field `sha256`"},
      {catalogue(R"("k":)" + asset_json(R"(,"origin":null)")), "invalid type: null, expected a string"},
      {catalogue(R"("k":)" + asset_json(R"(,"size":2)")), "duplicate field `size`"},
      {catalogue(R"("k":["1","a","s",1,"f"])"), "invalid length 5, expected struct PlatformAsset with 11 elements"},
      {catalogue(R"("k":true)"), "invalid type: boolean `true`, expected struct PlatformAsset"},
      {catalogue(R"("k":{"version":"1","asset":"a","sha256":"s","size":1e3,"format":"f","bin":"b"})"),
       "invalid type: floating point `1e3`, expected u64"},
      {catalogue(R"("k":{"version":"1","asset":"a","sha256":"s","size":"1","format":"f","bin":"b"})"),
       "invalid type: string \"1\", expected u64"},
      {"{\"schema\":1,\"bundle\":\"b\xff\",\"tools\":{}}", "invalid unicode code point"},
      {R"({"schema":1,"bundle":"b","tools":{)" + tool + "," + tool + "}}", "read"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.document), c.expected) << c.document;
  // Here the position is checked too. On the third line two spaces and the eight characters of the
  // quoted key fill columns 1 to 10, so column 11 is just past the repeated key: the error is
  // raised before its value is read.
  auto located = read_manifest("{\n  \"schema\": 1,\n  \"schema\": 1}");
  ASSERT_FALSE(located);
  EXPECT_EQ(located.error(), "duplicate field `schema` at line 3 column 11");
}

TEST(CatalogueRecords, ValuesAndDefaultsAsRead) {
  // Platform "k" uses the object form with a null optional and an unknown nested member, and "a"
  // uses the array form with only its first six elements. The whitespace after the document must
  // not count as trailing characters.
  auto m = read_manifest(catalogue(R"("k":)" + asset_json(R"(,"installTo":null,"unknown":{"x":[null]})") +
                                   R"(,"a":["2","b.tar.gz","s",18446744073709551615,"f","x/y"])") +
                         "\n\t ");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->release_url, "");
  const auto& tool = m->tools.at("ffmpeg");
  EXPECT_TRUE(tool.verify_args.empty());
  const auto& k = tool.platforms.at("k");
  EXPECT_EQ(k.size, 1000u);
  // Null is accepted for `installTo` because the field is optional. `origin` is a plain string
  // with an empty default, so leaving it out is fine while writing null for it is refused in the
  // test above.
  EXPECT_FALSE(k.install_to);
  EXPECT_EQ(k.origin, "");
  // The largest unsigned 64-bit value has to arrive exactly. A reader that went through a double
  // would round it.
  EXPECT_EQ(tool.platforms.at("a").size, 18446744073709551615u);
  // The same tool id twice: the later member wins.
  auto twice = read_manifest(R"({"schema":1,"bundle":"b","tools":{"t":{"name":"one","license":"L","homepage":"H",)"
                             R"("platforms":{}},"t":{"name":"two","license":"L","homepage":"H","platforms":{}}}})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->tools.at("t").name, "two");
  // The array form by position, with defaults for what it leaves out.
  auto array = read_manifest(R"([4294967295,"b","r","s",{}])");
  ASSERT_TRUE(array);
  // The largest value `schema` can hold. One more, 4294967296, is refused in the table of the
  // first test.
  EXPECT_EQ(array->schema, 4294967295u);
  EXPECT_EQ(array->sources_url, "s");
}

TEST(CatalogueRecords, TheWriterGivesOneTextForOneSetOfValues) {
  // Tools out of order, fields out of order, an unknown key `x` and an explicit null for
  // `downloadUrl`. None of these may leave a trace in the written text.
  auto a = read_manifest(R"({"tools":{"z":{"platforms":{},"name":"Z","license":"L","homepage":"H"},)"
                         R"("a":{"name":"A","license":"L","homepage":"H","platforms":{"k":)" +
                         asset_json(R"(,"downloadUrl":null)") + R"(}}},"bundle":"b","x":1,"schema":1})");
  auto b = read_manifest(R"({ "schema" : 1 , "bundle":"b", "releaseUrl":"",
    "tools":{"a":{"name":"A","license":"L","homepage":"H","verifyArgs":[],"platforms":{"k":)" +
                         asset_json() + R"(}},"z":{"name":"Z","license":"L","homepage":"H","platforms":{}}}})");
  // Both must have been read before they are dereferenced below; ASSERT leaves the test at once
  // where EXPECT would carry on.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(write_manifest(*a), write_manifest(*b));
  // The exact text fixes the rules of the writer: no spaces, fields in declaration order, tools in
  // key order, and defaults written out. An absent `installTo`, `app` or `minimumOS` is written as
  // null, but an absent `downloadUrl` is left out altogether. A change to any of this changes the
  // bytes, and a signature made over them would no longer match.
  EXPECT_EQ(write_manifest(*a),
            std::string(R"({"schema":1,"bundle":"b","releaseUrl":"","sourcesUrl":"","tools":{"a":{"name":"A",)"
                        R"("license":"L","homepage":"H","verifyArgs":[],"notes":"","severity":"","platforms":{"k":)"
                        R"({"version":"7.1","asset":"ffmpeg.tar.gz","sha256":")") +
                std::string(kSha) +
                R"(","size":1000,"format":"tar.gz","bin":"ffmpeg/bin/ffmpeg","installTo":null,"app":null,)"
                R"("origin":"","minimumOS":null}}},"z":{"name":"Z","license":"L","homepage":"H","verifyArgs":[],)"
                R"("notes":"","severity":"","platforms":{}}}})");
  // Escapes survive the round trip, and a change of one value changes the bytes.
  a->tools.at("z").notes = "line\n\"quoted\" \\ \x01";
  auto again = read_manifest(write_manifest(*a));
  ASSERT_TRUE(again);
  // Comparing values rather than text shows that the newline, quotes, backslash and control
  // character were unescaped to what they were.
  EXPECT_EQ(*again, *a);
  EXPECT_NE(write_manifest(*again), write_manifest(*b));
}

// Only the host decides. It is compared without regard to letter case, after user name, port and a
// final dot are set aside, and it counts as reserved when its last label is `invalid`. So
// `tools.invalid.example.org` is a real address. Text with no host, such as the empty string or a
// bare file name, is not configured either.
TEST(CatalogueRecords, ACatalogueAddressUnderTheReservedDomainIsNone) {
  for (const auto& [url, configured] : std::vector<std::pair<std::string, bool>>{
           {"https://tools.vextrel.invalid/right-click/tools/manifest.json", false},
           {"https://TOOLS.Example.INVALID./m.json", false},
           {"https://user@host.invalid:8443/m.json", false},
           {"https://invalid/m.json", false},
           {"", false},
           {"manifest.json", false},
           {"https://127.0.0.1:4443/right-click/tools/manifest.json", true},
           {"https://tools.invalid.example.org/m.json", true},
           {"https://[::1]:8443/m.json", true},
       })
    EXPECT_EQ(catalogue_address_configured(BundleConfig{.manifest_url = url}), configured) << url;
  EXPECT_FALSE(catalogue_address_configured(builtin_bundle_config())) << "the built-in address is a placeholder";
}

TEST(CatalogueRecords, OsVersionsAndAssetRules) {
  // Missing parts are filled with zero, so "13" and "13.0.0" are the same version when compared.
  EXPECT_EQ(parse_os_version("13"), (OsVersion{13, 0, 0}));
  EXPECT_EQ(parse_os_version("10.15.7"), (OsVersion{10, 15, 7}));
  // Parts are decimal numbers, not fractions or octal: "09" is 9, so 11.09 comes before 11.10.
  EXPECT_EQ(parse_os_version("11.09"), (OsVersion{11, 9, 0}));
  EXPECT_EQ(parse_os_version("4294967295.0.1"), (OsVersion{4294967295u, 0, 1}));
  // One to three parts of digits only, each within 32 bits. Signs, spaces, empty parts and a
  // fourth part are refused, and so is a first part of zero, although zero is fine further along.
  for (std::string_view bad : {"0.9", ".1", "1.", "1..2", "10.15.7.1", "1a", "+1", " 1", "1 ", "4294967296", ""})
    EXPECT_FALSE(parse_os_version(bad)) << bad;

  // The format is not a vendor one and there is no download address, so the loops below exercise
  // the path rules alone.
  PlatformAsset asset = make_asset("1", "a.tar.gz", std::string(kSha), 1, "f");
  // Both kinds of slash separate parts, on whatever system the test runs. Empty parts and a single
  // dot in the middle are tolerated because they don't change where the path leads.
  for (std::string_view good : {"ffmpeg/bin/ffmpeg", "ffmpeg\\bin\\ffmpeg", "a//b", "a/./b", "a"}) {
    asset.bin = good;
    EXPECT_TRUE(check_asset_rules("t", "k", asset)) << good;
  }
  // Refused are paths that are empty, start at a root or a drive, start with a dot part, or
  // contain `..` anywhere. `a/../b` is refused even though it would end up inside the folder, and
  // `C:` forms are refused on other systems too.
  for (std::string_view bad : {"", "/a", "\\a", "C:", "C:/a", "c:a", "./a", ".", "a/../b", ".."}) {
    asset.bin = bad;
    auto checked = check_asset_rules("t", "k", asset);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error(), "Unsafe path for t on k");
  }
  // `bin` is put back to a good value, so the refusal that follows can only come from the asset
  // name, which may not contain a folder.
  asset.bin = "a";
  asset.asset = "dir/a";
  EXPECT_EQ(check_asset_rules("t", "k", asset).error(), "Unsafe path for t on k");
  asset.asset = "";
  EXPECT_TRUE(check_asset_rules("t", "k", asset));
  // The minimum version is parsed while the asset rules are checked, so a bad one refuses the
  // record before any comparison with a running system.
  asset.minimum_os = "10.x";
  EXPECT_EQ(check_asset_rules("t", "windows_x86_64", asset).error(),
            "Invalid minimum operating-system version for t on windows_x86_64");
}

TEST(CatalogueTrust, ASignedCatalogueIsAcceptedAndEveryChangeRefused) {
  SigningKey key;
  const std::string bytes = catalogue(R"("linux_x86_64":)" + asset_json());
  const std::string sig = key.sign(bytes);
  // White space around both the signature and the key is trimmed before decoding, so a final
  // newline in a file does no harm.
  auto accepted = verify_manifest(bytes, sig + "\n", "  " + key.public_text() + "\n");
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(accepted->tools.at("ffmpeg").platforms.at("linux_x86_64").bin, "ffmpeg/bin/ffmpeg");

  // Every byte of the catalogue changed, one at a time (a space becomes a tab: still JSON).
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    // Flipping the lowest bit always gives a different byte. Many of these changes also break the
    // JSON (`{` becomes `z`), yet the expected message is still the signature's, which shows that
    // the text is not parsed until the signature holds.
    changed[i] = changed[i] == ' ' ? '\t' : static_cast<char>(changed[i] ^ 0x01);
    auto refused = verify_manifest(changed, sig, key.public_text());
    ASSERT_FALSE(refused) << i;
    EXPECT_EQ(refused.error(), "The tools manifest signature is invalid") << i;
  }
  // Every byte of the signature changed: either no longer Base64 or no longer valid.
  const std::string raw = key.sign_raw(bytes);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::string changed = raw;
    // The bit is flipped in the raw signature, which is then encoded again. The text therefore
    // stays good Base64 of 64 bytes and the failure comes from the verification itself.
    changed[i] = static_cast<char>(changed[i] ^ 0x40);
    EXPECT_EQ(verify_manifest(bytes, vxl::platform::base64_encode(changed), key.public_text()).error(),
              "The tools manifest signature is invalid");
  }
  EXPECT_EQ(verify_manifest(bytes, sig, SigningKey().public_text()).error(), "The tools manifest signature is invalid");
  // A signature of 63 or 65 bytes in proper Base64 is called invalid. The word malformed is kept
  // for text that does not decode.
  EXPECT_EQ(verify_manifest(bytes, vxl::platform::base64_encode(raw.substr(0, 63)), key.public_text()).error(),
            "The tools manifest signature is invalid");
  EXPECT_EQ(verify_manifest(bytes, vxl::platform::base64_encode(raw + "x"), key.public_text()).error(),
            "The tools manifest signature is invalid");
  std::string unpadded = sig;
  // Erasing from the first `=` to the end drops both padding characters, since 64 bytes leave one
  // byte over after groups of three.
  unpadded.erase(unpadded.find('='));
  EXPECT_EQ(verify_manifest(bytes, unpadded, key.public_text()).error(), "The tools manifest signature is malformed");
  // Trimming works only at the ends. A newline in the middle stays and makes the Base64 malformed.
  EXPECT_EQ(verify_manifest(bytes, sig.substr(0, 40) + "\n" + sig.substr(40), key.public_text()).error(),
            "The tools manifest signature is malformed");
  // A key that is not 32 bytes of strict Base64 is refused before the signature is looked at.
  auto key_bytes = *vxl::platform::base64_decode_strict(key.public_text());
  std::string raw_key(key_bytes.begin(), key_bytes.end());
  std::string unpadded_key = key.public_text();
  // 32 bytes encode to 44 characters with a single `=`, so removing one character removes the
  // whole padding.
  unpadded_key.pop_back();
  for (const std::string& bad : {std::string(), vxl::platform::base64_encode(raw_key.substr(0, 31)),
                                 vxl::platform::base64_encode(raw_key + "x"), unpadded_key}) {
    // The signature given is not Base64 either. If it were decoded first, the message would say
    // malformed, so this also fixes the order of the two checks.
    EXPECT_EQ(verify_manifest(bytes, "not base64!", bad).error(),
              "The tool download verification key is not configured")
        << bad;
  }
}

TEST(CatalogueTrust, ContentChecksFollowTheSignatureInOrder) {
  SigningKey key;
  // Signs whatever it is given, so the signature always holds and a refusal must come from the
  // content.
  auto verify = [&](const std::string& bytes) { return verify_manifest(bytes, key.sign(bytes), key.public_text()); };
  // Just the first 33 characters are compared, the fixed prefix up to and including the space.
  // What follows is the reader's own sentence.
  EXPECT_EQ(verify("not json").error().substr(0, 33), "The tools manifest is malformed: ");
  EXPECT_EQ(verify("\xEF\xBB\xBF" + catalogue("")).error().substr(0, 33), "The tools manifest is malformed: ");
  // Schema before assets, even when the assets are bad too.
  std::string schema2 = catalogue(R"("k":)" + asset_json());
  // Both replacements rely on the exact length of the text they take out: 17 characters for the
  // path and 10 for the schema member. Changing the helpers' text means changing these as well.
  schema2.replace(schema2.find("ffmpeg/bin/ffmpeg"), 17, "/abs");
  schema2.replace(schema2.find("\"schema\":1"), 10, "\"schema\":2");
  EXPECT_EQ(verify(schema2).error(), "This version of Vextrel cannot read tools manifest schema 2");
  EXPECT_TRUE(verify(R"({"schema":1,"bundle":"b","tools":{}})"));
  // Tools in key order, platform keys in byte order; a key this computer never uses refuses too.
  std::string bad_bin = R"({"version":"1","asset":"a","sha256":"s","size":1,"format":"f","bin":"../x"})";
  // In the text `magick` comes before `ffmpeg` and the Windows key before the Mac one, with the
  // same bad path in all three assets. The one reported is therefore the first in sorted order,
  // not the first written.
  std::string two = R"({"schema":1,"bundle":"b","tools":{"magick":{"name":"M","license":"L","homepage":"H",)"
                    R"("platforms":{"k":)" +
                    bad_bin +
                    R"(}},"ffmpeg":{"name":"F","license":"L","homepage":"H",)"
                    R"("platforms":{"windows_x86_64":)" +
                    bad_bin + R"(,"mac_arm64":)" + bad_bin + "}}}}";
  EXPECT_EQ(verify(two).error(), "Unsafe path for ffmpeg on mac_arm64");
  // A vendor installer under this computer's key is never acceptable, so the catalogue is refused.
  std::string vendor = catalogue(R"("linux_x86_64":{"version":"7.6","asset":"lo.msi","sha256":")" + std::string(kSha) +
                                 R"(","size":5,"format":"windows-msi-admin","bin":"libreoffice/program/soffice.com",)"
                                 R"("downloadUrl":"https://vendor.invalid/lo.msi"})");
  // Only the tool's key matches, quotes included, because the display name is spelled `FFmpeg`.
  // The asset is meant to fit LibreOffice, leaving the platform as the reason for the refusal.
  vendor.replace(vendor.find("\"ffmpeg\""), 8, "\"libreoffice\"");
  EXPECT_EQ(verify(vendor).error(), "Invalid original vendor installer for libreoffice on linux_x86_64");
  // An ordinary `tar.gz` may not carry its own download address. Such an address is reserved for
  // the vendor installer formats.
  std::string direct = catalogue(R"("k":)" + asset_json(R"(,"downloadUrl":"https://x.invalid/a")"));
  EXPECT_EQ(verify(direct).error(), "Direct downloads require a supported vendor installer");
}

TEST(CatalogueTrust, KnownAnswerOfTheVerifier) {
  // RFC 8032, test 1: the empty message.
  auto key = vxl::platform::base64_decode_strict("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
  ASSERT_TRUE(key);
  const std::string sig_hex =
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
      "655141438e7a100b";
  std::string sig;
  // Two hex digits make one byte, so the 128 digits become the 64 bytes of an Ed25519 signature.
  for (std::size_t i = 0; i < sig_hex.size(); i += 2)
    sig += static_cast<char>(std::stoi(sig_hex.substr(i, 2), nullptr, 16));
  std::string key_bytes(key->begin(), key->end());
  EXPECT_TRUE(ed25519_verify(key_bytes, sig, ""));
  EXPECT_FALSE(ed25519_verify(key_bytes, sig, "x"));
  // Strict Base64: unused bits must be zero, padding only at the end.
  EXPECT_FALSE(vxl::platform::base64_decode_strict("QR=="));
  // The good twin of `QR==`. Two characters carry 12 bits for one byte; in `QQ` the four left over
  // are zero, in `QR` they are 0001, which would give one byte two spellings.
  EXPECT_TRUE(vxl::platform::base64_decode_strict("QQ=="));
  EXPECT_FALSE(vxl::platform::base64_decode_strict("Q=Q="));
  // The decoder itself tolerates no white space, which is why the callers trim first.
  EXPECT_FALSE(vxl::platform::base64_decode_strict("QQ== "));
  // The no-break space and the ideographic space take two and three bytes in UTF-8, so trimming
  // has to remove whole characters rather than test single bytes.
  EXPECT_EQ(trim_unicode_white("\xC2\xA0 x \xE3\x80\x80\n"), "x");
}

TEST(CatalogueTrust, TheCachedPairIsVerifiedAgainOnLoad) {
  HomeScope home;
  SigningKey key;
  const std::string bytes = catalogue(R"("linux_x86_64":)" + asset_json());
  auto paths = tools_manifest_paths();
  ASSERT_TRUE(paths);
  // Nothing has been written yet. A missing pair simply gives no catalogue.
  EXPECT_FALSE(load_cached_manifest(paths, key.public_text()));
  write_text(paths->catalogue, bytes);
  write_text(paths->signature, key.sign(bytes) + "\n");
  ASSERT_TRUE(load_cached_manifest(paths, key.public_text()));
  // The files are unchanged and only the key differs, so an earlier successful load must not be
  // remembered as trust.
  EXPECT_FALSE(load_cached_manifest(paths, SigningKey().public_text()));
  EXPECT_FALSE(load_cached_manifest(std::nullopt, key.public_text()));
  // An added space leaves the JSON readable with the same values, but the signature covers the
  // exact bytes.
  write_text(paths->catalogue, bytes + " ");
  EXPECT_FALSE(load_cached_manifest(paths, key.public_text()));
  // The catalogue is restored first, so that the stray byte after the signature is the only thing
  // wrong.
  write_text(paths->catalogue, bytes);
  write_text(paths->signature, key.sign(bytes) + "\xff");
  EXPECT_FALSE(load_cached_manifest(paths, key.public_text()));
  // One half is not enough: a good catalogue without its signature is not loaded.
  std::filesystem::remove(paths->signature);
  EXPECT_FALSE(load_cached_manifest(paths, key.public_text()));
}

// The order of the checks shows in the cases. No minimum is met everywhere, even with an unknown
// system version. A minimum that doesn't parse is reported before the platform is considered, as
// `windows_x86_64` with "abc" shows. Only then is a key that is not a Mac one turned away, and the
// prefix is matched with its letter case, so `MAC_arm64` is turned away too.
TEST(CatalogueTrust, OperatingSystemRequirement) {
  struct Case {
    std::string key;
    std::optional<std::string> minimum, running;
    std::string expected;  // empty: met
  } cases[] = {
      {"linux_x86_64", std::nullopt, std::nullopt, ""},
      {"linux_x86_64", "10.15", std::nullopt,
       "This tool's operating-system requirement cannot be checked on this platform."},
      {"windows_x86_64", "abc", std::nullopt, "The tool's minimum operating-system version is invalid."},
      {"MAC_arm64", "13", "13.0.0", "This tool's operating-system requirement cannot be checked on this platform."},
      {"mac_arm64", "13", "13.0.0", ""},
      {"mac_arm64", "13", "12.7.1",
       "Requires macOS 13 or later. This computer is running macOS 12.7.1. Existing installed tools can still be "
       "used."},
      {"mac_arm64", "13", std::nullopt,
       "Requires macOS 13 or later. This computer's macOS version could not be checked."},
  };
  for (const auto& c : cases) {
    auto met = check_os_requirement(c.key, c.minimum, c.running);
    // Success is turned into an empty string, to compare with cases whose `expected` is empty.
    EXPECT_EQ(met ? std::string() : met.error(), c.expected) << c.key;
  }
}

TEST(CatalogueTrust, VendorAssetRules) {
  // The accepted model for the cases below. Its address has a port and a query, so both are
  // allowed.
  PlatformAsset good =
      make_asset("7.6.4", "LibreOffice_7.6.4_Win_x86-64.msi", std::string(kSha), 10, "windows-msi-admin",
                 "libreoffice/program/soffice.com", "https://vendor.invalid:8443/lo.msi?mirror=1");
  EXPECT_TRUE(validate_vendor_asset("libreoffice", "windows_x86_64", good));
  // True only for a refusal in exactly this sentence. The platform is fixed to Windows, so the
  // platform is never the cause.
  auto refused = [](std::string tool, PlatformAsset a) {
    auto checked = validate_vendor_asset(tool, "windows_x86_64", a);
    return !checked && checked.error() == "Invalid original vendor installer for " + tool + " on windows_x86_64";
  };
  // Works on a copy of `good`, so each case differs from an accepted asset by its own change and
  // cases can't affect one another.
  auto with = [&](auto change) {
    PlatformAsset a = good;
    change(a);
    return a;
  };
  EXPECT_TRUE(refused("libreoffice", with([](auto& a) { a.download_url = "http://vendor.invalid/lo.msi"; })));
  EXPECT_TRUE(refused("libreoffice", with([](auto& a) { a.download_url = "https://user@vendor.invalid/lo.msi"; })));
  EXPECT_TRUE(refused("libreoffice", with([](auto& a) { a.download_url = "https://vendor.invalid/lo.msi#f"; })));
  EXPECT_TRUE(refused("libreoffice", with([](auto& a) { a.download_url.reset(); })));
  // With the four characters of `.msi` this name is 201 long, and the next case is exactly 200.
  // The pair fixes the limit at 200 for the whole name, extension included.
  EXPECT_TRUE(refused("libreoffice", with([](auto& a) { a.asset = std::string(197, 'a') + ".msi"; })));
  EXPECT_FALSE(refused("libreoffice", with([](auto& a) { a.asset = std::string(196, 'a') + ".msi"; })));
  // The version has a limit of 64 characters, tested the same way from both sides.
  EXPECT_TRUE(refused("libreoffice", with([](auto& a) { a.version = std::string(65, '1'); })));
  EXPECT_FALSE(refused("libreoffice", with([](auto& a) { a.version = std::string(64, '1'); })));
  // A version may not begin with a hyphen, even when it is otherwise short and plain.
  EXPECT_TRUE(refused("libreoffice", with([](auto& a) { a.version = "-1"; })));
  EXPECT_TRUE(refused("libreoffice", with([](auto& a) { a.sha256 = std::string(64, 'A'); })));
  EXPECT_TRUE(refused("libreoffice", with([](auto& a) { a.size = 0; })));
  PlatformAsset magick = make_asset("7.1", "ImageMagick.exe", std::string(kSha), 1, "windows-inno", "magick/magick.exe",
                                    "https://vendor.invalid/im.exe");
  EXPECT_TRUE(validate_vendor_asset("magick", "windows_x86_64", magick));
  // The copy of `good` is overwritten with `magick` before the change, because the two tools have
  // different formats, extensions and program paths. The extension is compared with its letter
  // case.
  EXPECT_TRUE(refused("magick", with([&](auto& a) { a = magick, a.asset = "ImageMagick.EXE"; })));
  EXPECT_TRUE(refused("magick", with([&](auto& a) { a = magick, a.bin = "magick/bin/magick.exe"; })));
  // The same asset passes for Windows above, so the platform key alone makes the difference.
  EXPECT_FALSE(validate_vendor_asset("magick", "linux_x86_64", magick));
  // Empty fields and a size of zero pass because the vendor rules apply only to vendor formats or
  // to assets with their own address.
  PlatformAsset tar = make_asset("", "", "", 0, "tar.gz");
  EXPECT_TRUE(validate_vendor_asset("anything", "any", tar));
}

TEST(DownloadSources, TwoAddressesInOrder) {
  using A = std::array<std::string, 2>;
  // The first address is the manifest's with its last part replaced by bundle and asset. The
  // second is the fallback base with the same two parts added.
  EXPECT_EQ(asset_download_urls("https://h/right-click/tools/manifest.json", "https://g/r/releases/download", "b", "a"),
            (A{"https://h/right-click/tools/b/a", "https://g/r/releases/download/b/a"}));
  // Without a slash in the manifest address nothing is left to build on, so the first result
  // begins with a slash. Slashes at the end of the base are dropped, however many there are.
  EXPECT_EQ(asset_download_urls("noslash", "base///", "b", "a"), (A{"/b/a", "base/b/a"}));
  EXPECT_EQ(asset_download_urls("https://h/x/", "//", "b", "a"), (A{"https://h/x/b/a", "/b/a"}));
  // The address is treated as plain text and cut at its last slash, even when that slash is inside
  // the query. Here `a/b` loses its `/b` and then gets `/b/a` added.
  EXPECT_EQ(asset_download_urls("https://h/x/m.json?p=a/b", "", "b", "a"), (A{"https://h/x/m.json?p=a/b/a", "/b/a"}));
  // Two equal addresses are both kept: the result always has two entries.
  EXPECT_EQ(asset_download_urls("https://h/x/m.json", "https://h/x", "b", "a"),
            (A{"https://h/x/b/a", "https://h/x/b/a"}));
}

TEST(BundleConfig, TheBuiltInTextReadsWithAKey) {
  auto config = builtin_bundle_config();
  EXPECT_TRUE(config.manifest_url.ends_with("/right-click/tools/manifest.json"));
  EXPECT_FALSE(config.fallback_base_url.ends_with("/"));
  EXPECT_EQ(config.default_bundle, "tools-2026.10.0");
  auto key = vxl::platform::base64_decode_strict(config.public_key);
  ASSERT_TRUE(key);
  // An Ed25519 public key is 32 bytes; with any other length the catalogue check would report the
  // key as not configured.
  EXPECT_EQ(key->size(), 32u);
  // The configuration follows the same strict reading as the records. The array is 13 characters
  // long, so the position points at its closing bracket.
  EXPECT_EQ(read_bundle_config(R"(["a","b","c"])").error(),
            "invalid length 3, expected struct BundleConfig with 4 elements at line 1 column 13");
}

TEST(Receipts, WrittenAtomicallyAndReadStrictly) {
  HomeScope home;
  EXPECT_FALSE(read_receipt("ffmpeg"));
  // The values are given by position, in the order in which the written receipt lists its fields.
  Receipt r{"ffmpeg",
            "7.1",
            "tools-1",
            "ffmpeg.tar.gz",
            std::string(kSha),
            home.tools() + "/ffmpeg/bin/ffmpeg",
            "2026-01-02T03:04:05.123+00:00"};
  ASSERT_TRUE(write_receipt(r));
  // The second write must replace the first without an error. The folder listing that follows then
  // shows that no temporary file stays behind.
  ASSERT_TRUE(write_receipt(r));
  EXPECT_EQ(vxl::testing::tree(home.tools() + "/receipts"), std::vector<std::string>{"ffmpeg.json"});
  const std::string text = read_text(home.tools() + "/receipts/ffmpeg.json");
  // A receipt is indented by two spaces and has no final newline, unlike the compact catalogue.
  // The home path is pasted in as it is, so the comparison holds only while that path contains
  // nothing JSON has to escape.
  EXPECT_EQ(text,
            "{\n  \"tool\": \"ffmpeg\",\n  \"version\": \"7.1\",\n  \"bundle\": \"tools-1\",\n  \"asset\": "
            "\"ffmpeg.tar.gz\",\n  \"sha256\": \"" +
                std::string(kSha) + "\",\n  \"bin\": \"" + home.tools() +
                "/ffmpeg/bin/ffmpeg\",\n  \"installedAt\": \"2026-01-02T03:04:05.123+00:00\"\n}");
  EXPECT_EQ(read_receipt("ffmpeg"), r);
  // A receipt answered for "magick" that says "ffmpeg" inside is still its receipt.
  write_text(home.tools() + "/receipts/magick.json", text);
  // The file name decides which receipt is meant. The `tool` field inside is read but not compared
  // with the name asked for.
  EXPECT_EQ(read_receipt("magick")->tool, "ffmpeg");
  // Overwrites the same receipt file on each call, so the answer depends only on the body just
  // written.
  auto reads = [&](const std::string& body) {
    write_text(home.tools() + "/receipts/pandoc.json", body);
    return read_receipt("pandoc").has_value();
  };
  EXPECT_TRUE(reads(
      R"({"extra":[1],"tool":"a","version":"b","bundle":"c","asset":"d","sha256":"e","bin":"f","installedAt":"g"}  )"
      "\n"));
  // The array form needs exactly seven elements. No receipt field has a default, so six are too
  // few, and eight are refused as well.
  EXPECT_TRUE(reads(R"(["a","b","c","d","e","f","g"])"));
  EXPECT_FALSE(reads(R"(["a","b","c","d","e","f"])"));
  EXPECT_FALSE(reads(R"(["a","b","c","d","e","f","g","h"])"));
  EXPECT_FALSE(reads(R"({"tool":"a","version":"b","bundle":"c","asset":"d","sha256":"e","bin":"f"})"));
  EXPECT_FALSE(reads(R"({"tool":"a","version":1,"bundle":"c","asset":"d","sha256":"e","bin":"f","installedAt":"g"})"));
  EXPECT_FALSE(reads(
      R"({"tool":"a","tool":"a","version":"b","bundle":"c","asset":"d","sha256":"e","bin":"f","installedAt":"g"})"));
  EXPECT_FALSE(reads(R"(["a","b","c","d","e","f","g"] [])"));
  EXPECT_FALSE(reads("\xEF\xBB\xBF[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"]"));
  EXPECT_FALSE(read_receipt("../receipts/pandoc"));
}

TEST(Receipts, InstallTimesInTheirShortestExactForm) {
  using namespace std::chrono;
  sys_seconds base{seconds{1767323045}};  // 2026-01-02T03:04:05Z
  EXPECT_EQ(rfc3339_utc(base), "2026-01-02T03:04:05+00:00");
  // The fraction is written in groups of three digits, so 120 milliseconds give `.120` and not
  // `.12`. The shortest group that loses nothing is chosen: three, six or nine digits, or none for
  // a whole second.
  EXPECT_EQ(rfc3339_utc(base + milliseconds{120}), "2026-01-02T03:04:05.120+00:00");
  EXPECT_EQ(rfc3339_utc(base + microseconds{123456}), "2026-01-02T03:04:05.123456+00:00");
  // A single nanosecond needs all nine digits, with zeros in front.
  EXPECT_EQ(rfc3339_utc(base + nanoseconds{1}), "2026-01-02T03:04:05.000000001+00:00");
}

}  // namespace
