/*
 * Checks the run-time table against the fixture folder itself. The files are read straight from
 * disk and their script hashes computed here with OpenSSL, so the expected values do not pass
 * through the generator that made the table. Lookup, iteration and script hashes are compared with
 * those values, and two hand-made tables cover a damaged stream and a table with no entries.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "asset_fixture.hpp"
#include "shell/assets/asset_table.hpp"

namespace {

namespace fs = std::filesystem;
using vxl::assets::AssetTable;
using Bytes = std::vector<std::uint8_t>;

// The fixture folder as the table should hold it, read straight from the source tree.
std::map<std::string, Bytes> fixture_files() {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(vxl::test::fixture_dist())) {
    // The recursive iterator also yields the folders, which have no entry in the table.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files["/" + entry.path().lexically_relative(vxl::test::fixture_dist()).generic_string()] =
        Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return files;
}

std::string csp_hash_of(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  std::array<unsigned char, 64> base64{};
  // The 32 digest bytes become 44 base64 characters and a closing NUL, which fits the 64-byte
  // buffer. The returned length leaves out the NUL.
  const int length = EVP_EncodeBlock(base64.data(), digest.data(), digest.size());
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), length) + "'";
}

TEST(AssetTable, EveryFileIsInItsOwnSlotWithItsExactBytes) {
  const AssetTable table(vxl::test::fixture_assets());
  const auto files = fixture_files();
  ASSERT_EQ(table.size(), files.size());

  // Entries are collected by address: two keys answered from one slot would leave the set smaller
  // than the file list.
  std::set<const vxl::assets::Entry*> slots;
  for (const auto& [key, bytes] : files) {
    const auto* entry = table.find(key);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(std::string_view(entry->key, entry->key_len), key);
    slots.insert(entry);
    EXPECT_EQ(table.get(key), bytes) << key;
  }
  EXPECT_EQ(slots.size(), files.size());

  std::map<std::string, Bytes> iterated;
  table.for_each([&](std::string_view key, const Bytes& bytes) { iterated.emplace(key, bytes); });
  EXPECT_EQ(iterated, files);
}

TEST(AssetTable, NearMissesAreAbsent) {
  const AssetTable table(vxl::test::fixture_assets());
  // The hash gives some slot for any text, so each of these is absent only if the stored key is
  // compared in full. "" and "/" are absent too, because falling back to the index page is the
  // work of serve and not of find.
  for (std::string_view key :
       {"/index.htm", "/index.htmx", "/Index.html", "/INDEX.HTML", "/index.html ", "index.html", "//index.html",
        "/index.html/", "/hello%20world.txt", "/sub/Index.html", "/assets/app.JS", "", "/"}) {
    EXPECT_EQ(table.find(key), nullptr) << key;
    EXPECT_FALSE(table.get(key)) << key;
  }
}

TEST(AssetTable, ScriptHashesAreTakenAfterLineBreakNormalisation) {
  const AssetTable table(vxl::test::fixture_assets());
  const auto files = fixture_files();
  const Bytes& crlf = files.at("/assets/app.js");
  const std::string raw(crlf.begin(), crlf.end());
  ASSERT_NE(raw.find("\r\n"), std::string::npos) << "the fixture script lost its CR LF line breaks";
  std::string normalised = raw;
  // After the CR is erased, the search resumes at the LF that took its place, so this is a single
  // pass: "\r\r\n" would keep its first CR.
  for (auto at = normalised.find("\r\n"); at != std::string::npos; at = normalised.find("\r\n", at))
    normalised.erase(at, 1);
  const Bytes& lf = files.at("/assets/worker.mjs");

  // Scripts in key order; the page's own list is empty, so every page gets the global ones.
  const std::vector<std::string> expected{csp_hash_of(normalised), csp_hash_of(std::string(lf.begin(), lf.end()))};
  EXPECT_EQ(table.csp_hashes("/index.html"), expected);
  EXPECT_EQ(table.csp_hashes("/sub/index.html"), expected);
  // Shows that the raw bytes hash differently; otherwise the match above would prove nothing about
  // normalisation.
  EXPECT_NE(csp_hash_of(raw), expected[0]);
}

// A one-entry table whose stream is not Brotli, as a damaged program image would hold.
TEST(AssetTableDeathTest, ADamagedStreamStopsInsteadOfServingSomethingElse) {
  static const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  static const char key[] = "/a.js";
  const vxl::test::OneEntryTable one({key, 5, garbage, sizeof garbage, 10});
  const AssetTable table(one.data);
  // Finding the entry reads only its key, so it succeeds on a damaged stream; the stop comes when
  // get decodes it.
  ASSERT_EQ(table.find("/a.js"), &one.entry);
  // The statement runs in a child process, which must end with a message on standard error that
  // matches "damaged".
  EXPECT_DEATH(table.get("/a.js"), "damaged");
}

TEST(AssetTable, AnEmptyTableHoldsNothing) {
  // With no entries and no displacements there is nothing to take a hash modulo of, so a lookup
  // has to answer before any such division.
  const vxl::assets::TableData data{};
  const AssetTable table(data);
  EXPECT_EQ(table.find("/index.html"), nullptr);
  EXPECT_TRUE(table.csp_hashes("/index.html").empty());
}

}  // namespace
