/*
 * Tests the build-time side of the asset table: placing keys in a perfect hash, hashing scripts
 * for the content security policy, and the generator that writes the output files. The hash
 * builder is checked with the same arithmetic the program uses at run time, so the two have to
 * change together. The generator tests work on a private copy of the fixture folder, which they
 * can edit, link into and run the generator on repeatedly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "cache.hpp"
#include "csp.hpp"
#include "generator.hpp"
#include "perfect_hash_builder.hpp"
#include "shell/assets/perfect_hash.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vxl::assetgen;

TEST(PerfectHashBuilder, PutsEveryKeyInItsOwnSlotAtAnySize) {
  for (std::size_t n : {1, 2, 5, 6, 81, 2000}) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/module-" + std::to_string(i) + ".js");
    const auto index = build_perfect_hash(keys);
    ASSERT_TRUE(index) << index.error();
    // One displacement pair serves five keys on average, rounded up: 5 keys need 1 pair, 6 need 2
    // and 81 need 17.
    EXPECT_EQ(index->displacements.size(), (n + 4) / 5) << n;
    ASSERT_EQ(index->key_in_slot.size(), n);
    EXPECT_EQ(std::set(index->key_in_slot.begin(), index->key_in_slot.end()).size(), n);
    // The run-time arithmetic finds each key where the builder put it.
    for (std::size_t slot = 0; slot < n; ++slot) {
      // This is the lookup in full: hash the key, pick the pair by g modulo the number of pairs,
      // then let the pair and the hash give the slot. A change to either side alone would send
      // keys to the wrong slots.
      const auto hash = vxl::assets::hash_key_text(index->hash_key, keys[index->key_in_slot[slot]]);
      const auto& pair = index->displacements[hash.g % index->displacements.size()];
      EXPECT_EQ(vxl::assets::slot_of(hash, pair, n), slot);
    }
    EXPECT_EQ(build_perfect_hash(keys)->hash_key, index->hash_key) << "the build is not reproducible";
  }
}

TEST(PerfectHashBuilder, RefusesNoKeysAndRepeatedKeys) {
  EXPECT_FALSE(build_perfect_hash({}));
  // Equal keys hash alike under any hash key, so no search could part them; the builder has to
  // refuse them.
  const std::vector<std::string> repeated{"/a", "/b", "/a"};
  EXPECT_FALSE(build_perfect_hash(repeated));
}

TEST(CspHash, OnlyCarriageReturnsBeforeLineFeedsAreDropped) {
  EXPECT_EQ(csp_hash("a\r\nb\r\n"), csp_hash("a\nb\n"));
  EXPECT_NE(csp_hash("a\rb"), csp_hash("ab"));
  EXPECT_NE(csp_hash("a\r\r\nb"), csp_hash("a\nb"));  // one pass: the first CR stays
  EXPECT_EQ(csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_TRUE(is_script("/assets/pdf.worker-1a2b3c4d.mjs"));
  // The end of the name decides: a source map contains ".js" but does not end in it, so it gets no
  // hash.
  EXPECT_FALSE(is_script("/assets/app.js.map"));
}

// A private copy of the fixture folder and an output folder, removed afterwards.
class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    // An earlier run that died before TearDown may have left a folder with the same id, hence the
    // removal first.
    m_root = fs::temp_directory_path() / ("vxl-assetgen-test-" + std::to_string(::getpid()));
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    fs::copy(VXL_FIXTURE_DIST, dist(), fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(m_root); }

  fs::path dist() const { return m_root / "dist"; }
  // Beside the input folder and not inside it, or the next run would pick up the outputs as
  // assets.
  fs::path out() const { return m_root / "out"; }
  GeneratorOptions options() const {
    return {.dist = dist(), .out = out(), .function = "vxl::test::copy_assets", .quality = 5, .jobs = 4};
  }

 private:
  fs::path m_root;
};

TEST_F(GeneratorTest, UnchangedInputsLeaveTheOutputsUntouched) {
  const auto first = generate(options());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->outcome, Outcome::Written);
  // These counts describe the fixture folder: a file added there changes them here and in
  // LinksAreNotFollowed.
  EXPECT_EQ(first->files, 9u);
  EXPECT_EQ(first->script_hashes, 2u);
  // The write time tells a skipped run from one that rewrote the same bytes.
  const auto written_at = fs::last_write_time(out() / "assets.cpp");
  const std::string blob = read_text(out() / "assets.bin");
  EXPECT_NE(read_text(out() / "assets.S").find(".incbin \"" + (out() / "assets.bin").string() + "\""),
            std::string::npos);

  EXPECT_EQ(generate(options())->outcome, Outcome::Unchanged);
  EXPECT_EQ(fs::last_write_time(out() / "assets.cpp"), written_at);

  // Touching a file without changing it is no change; changing its bytes is.
  fs::last_write_time(dist() / "page.html", fs::file_time_type::clock::now());
  EXPECT_EQ(generate(options())->outcome, Outcome::Unchanged);
  // The temporary stream is destroyed at the end of this statement, so the added text is on disk
  // before the generator reads the file.
  std::ofstream(dist() / "page.html", std::ios::app) << "<p>more</p>\n";
  EXPECT_EQ(generate(options())->outcome, Outcome::Written);
  EXPECT_NE(read_text(out() / "assets.bin"), blob);

  // Another quality is another table; a lost output is written again.
  auto other = options();
  other.quality = 1;
  EXPECT_EQ(generate(other)->outcome, Outcome::Written);
  // The options are those of the run before, so only the lost file can cause this write.
  fs::remove(out() / "assets.cpp");
  EXPECT_EQ(generate(other)->outcome, Outcome::Written);
  EXPECT_TRUE(fs::exists(out() / "assets.cpp"));
}

TEST_F(GeneratorTest, LinksAreNotFollowed) {
  const fs::path elsewhere = dist().parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "secret.txt") << "not part of the front end\n";
  fs::create_symlink(elsewhere / "secret.txt", dist() / "linked.txt");
  fs::create_directory_symlink(elsewhere, dist() / "linked-folder");
  // A link whose target does not exist must be passed over as well, without failing the run.
  fs::create_symlink(elsewhere / "gone.txt", dist() / "linked-dangling.txt");
  const auto report = generate(options());
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->files, 9u);
  EXPECT_EQ(read_text(out() / "assets.cpp").find("/linked"), std::string::npos);
}

TEST_F(GeneratorTest, RefusesWhatCannotMakeATable) {
  auto bad_name = options();
  // The hyphens cannot stand in a C++ name, and the name is meant for a function in the generated
  // source.
  bad_name.function = "vxl::test::not-a-name";
  EXPECT_FALSE(generate(bad_name));
  auto missing = options();
  missing.dist = dist() / "missing";
  EXPECT_FALSE(generate(missing));
  auto empty = options();
  empty.dist = dist() / "empty";
  // A folder without files still yields no keys, and the hash builder refuses an empty list.
  fs::create_directories(empty.dist / "only-a-folder");
  EXPECT_FALSE(generate(empty));
  // The output folder starts out absent for each test, so this one check covers all three
  // refusals: none left a source file behind.
  EXPECT_FALSE(fs::exists(out() / "assets.cpp"));
}

}  // namespace
