// Comic repacking: reading order, the page rules, both output layouts as the system's own
// tools read them, and hostile archives.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "comic_archive/archive_writers.hpp"
#include "comic_archive/comic_repack.hpp"
#include "comic_archive/page_order.hpp"
#include "comic_archive/rar_headers.hpp"
#include "rar_fixture.hpp"
#include "scratch_dir.hpp"

namespace vxl::comic_archive {
namespace {

using test::make_rar4;
using test::make_rar5;
using test::RarItem;
using test::run_shell;
using test::ScratchDir;

// Reduces an ordering to -1, 0 or 1 so that a table can state it as a plain int, and so that the
// result for swapped arguments is simply the negated value.
int sign(std::strong_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

TEST(ComicPageOrder, ComparesNamesNaturallyWithoutLocale) {
  struct Case {
    std::string a, b;
    int expected;
  };
  // The pair is 10^29 and 10^29 - 1. Both are far beyond 64 bits, so a comparison that parsed
  // digit runs into an integer would overflow. Going by the first digit would also fail, since '1'
  // sorts before '9' although the longer number is larger.
  const std::string digits29(29, '9');
  const std::string digits30 = "1" + std::string(29, '0');
  // Digit runs compare by value, so 2 comes before 10 and leading zeros make no difference: "007"
  // equals "7". Everything else goes by character after case folding. "page_2" follows "page10"
  // because '_' (0x5F) is above '1' (0x31), and "a.jpg" precedes "a/b.jpg" because '.' (0x2E) is
  // below '/' (0x2F).
  const std::vector<Case> cases{
      {"Page2.jpg", "page10.jpg", -1},
      {"10.jpg", "9.jpg", 1},
      {"007.png", "7.png", 0},
      {"0.png", "000.png", 0},
      {"page_2.jpg", "page10.jpg", 1},
      {"1.jpg", "1a.jpg", -1},
      {"abc", "abc1", -1},
      {"a.jpg", "a/b.jpg", -1},
      {"ch2/p1.jpg", "ch10/p1.jpg", -1},
      {"ch1/p9.jpg", "ch1/p10.jpg", -1},
      {"\xC3\x89.png", "\xC3\xA9.png", 0},  // É and é
      {"\xC3\xA9.png", "z.png", 1},
      {digits30, digits29, 1},
      {"", "a", -1},
      {"", "", 0},
      // A final capital sigma folds to ς, not σ; İ folds to i and a combining dot.
      {"\xCE\x91\xCE\xA3", "\xCE\xB1\xCF\x83", -1},
      {"\xC4\xB0", "i", 1},
      {"\xD9\xA3.jpg", "3.jpg", 1},  // Arabic-Indic three is no digit here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(compare_comic_page_names(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    // A sort needs the comparison to be antisymmetric, so each row is also checked with its
    // arguments swapped. An expected 0 stays 0.
    EXPECT_EQ(sign(compare_comic_page_names(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(ComicPageOrder, EqualNamesKeepArchiveOrder) {
  // Names that differ only in leading zeros compare equal, so the order must not depend on how a
  // sort treats ties. "1.png" at index 2 comes first, then the three sevens keep their indexes 0,
  // 1, 3.
  std::vector<PageOrderItem> pages{{"7.png", 0}, {"007.png", 1}, {"1.png", 2}, {"07.png", 3}};
  EXPECT_EQ(reading_order(pages), (std::vector<std::size_t>{2, 0, 1, 3}));
}

TEST(ComicPages, ExtensionRulesFollowTheHostsAttributeWord) {
  struct Case {
    std::string name;
    std::uint32_t attributes;
    bool unix_host;
    std::uint32_t flags;
    std::string expected;
  };
  // The extension comes back in lower case, and an empty string means the entry is not a page. The
  // Unix words are file modes: 0x81A4 is octal 100644, a regular file, while 0xA1FF is 120777 and
  // 0x41ED is 040755. A name without a dot counts as its own extension, so a bare "jpg" is a page.
  const std::vector<Case> cases{
      {"COVER.PNG", 0x20, false, 0, "png"},
      {"x.jpg", 0x10, false, kRarDirectory, ""},
      {"jpg", 0x20, false, 0, "jpg"},
      {"page.", 0x20, false, 0, ""},
      {"ch.1/page", 0x20, false, 0, ""},
      {"notes.txt", 0x20, false, 0, ""},
      {"a.jpg", 0x81A4, true, 0, "jpg"},
      {"a.jpg", 0xA1FF, true, 0, ""},  // a symbolic link
      {"a.jpg", 0x21B6, true, 0, ""},  // a character device
      {"a.jpg", 0x41ED, true, 0, ""},  // a folder by its mode
      // On Windows 0x2000 means "not content indexed": an ordinary page.
      {"a.jpg", 0x2020, false, 0, "jpg"},
      {"a.jpg", 0x0420, false, 0, ""},  // a reparse point (link)
  };
  for (const auto& c : cases) {
    // The same attribute word means different things per host: the 0x2000 bit is part of the file
    // type in a Unix mode but a harmless flag on Windows. The host must therefore be set along
    // with the attributes.
    RarEntry entry{.name = c.name,
                   .flags = c.flags,
                   .attributes = c.attributes,
                   .host = c.unix_host ? RarHost::Unix : RarHost::Windows};
    EXPECT_EQ(page_extension(entry), c.expected) << c.name << " " << std::hex << c.attributes;
  }
  EXPECT_EQ(page_file_name(1, "jpg"), "0001.jpg");
  EXPECT_EQ(page_file_name(9999, "gif"), "9999.gif");
  // Four digits are a minimum width, not a limit: page 10000 grows to five digits instead of being
  // cut or wrapping onto an earlier name.
  EXPECT_EQ(page_file_name(10000, "jpg"), "10000.jpg");
}

TEST(ComicRarHeaders, ReadsNamesOfBothLayouts) {
  // The first name uses a backslash as separator and must come out with a slash. The second has
  // letters outside ASCII in both folder and file name, and must come out as the same UTF-8 from
  // either layout.
  const std::vector<RarItem> items{{.name = "ch1\\p1.jpg", .data = "a"},
                                   {.name = "\xC3\xA9t\xC3\xA9/\xE2\x82\xAC.png", .data = "bb", .wide_name = true}};
  for (const auto& bytes : {make_rar4(items), make_rar5(items)}) {
    // The span only views the string, which stays alive for the whole loop body and so outlives
    // the reader.
    auto reader = RarHeaderReader::open(
        rar_memory_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    ASSERT_TRUE(reader);
    std::vector<std::string> names;
    while (true) {
      // The result has two levels: the outer one tells failure from success, the inner one is
      // empty once the archive has no more entries. Both must be checked before the name is read.
      auto next = reader->next();
      ASSERT_TRUE(next) << next.error();
      if (!*next) break;
      names.push_back((*next)->name);
      // An entry's data lies between its header and the next one, so it is stepped over before the
      // following call to next().
      ASSERT_TRUE(reader->skip());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ch1/p1.jpg", "\xC3\xA9t\xC3\xA9/\xE2\x82\xAC.png"}));
  }
}

// Splits at newlines. A newline at the very end adds no empty line, so "a\nb\n" gives two lines,
// while an empty line in the middle is kept. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The parameter picks the archive layout: true builds RAR 5, false RAR 4. GoogleTest makes a new
// fixture object for every test run, so each has a scratch folder of its own.
class ComicRepack : public ::testing::TestWithParam<bool> {
 protected:
  // The file name is fixed, so a second call in the same test replaces the first archive under the
  // same path. The test for archives changed between the passes depends on this.
  std::string archive(const std::vector<RarItem>& items) const {
    return dir.write("comic.cbr", GetParam() ? make_rar5(items) : make_rar4(items));
  }
  ScratchDir dir;
};

TEST_P(ComicRepack, WritesPagesInArchiveOrderUnderReadingOrderNames) {
  // In reading order the pages are 9.jpg, 10.jpg and Cover.PNG, numbered 1, 2 and 3; the text file
  // and the folder take no number. The bytes are still written in archive order, so the output
  // lists 0002, 0001, 0003.
  auto input = archive({{.name = "10.jpg", .data = "ten-bytes!"},
                        {.name = "notes.txt", .data = "skipped"},
                        {.name = "folder", .directory = true},
                        {.name = "9.jpg", .data = std::string(1500, 'n')},
                        {.name = "Cover.PNG", .data = "cover"}});
  auto cbz = dir / "out.cbz";
  auto pages = convert_comic_archive(input, cbz, "cbz");
  ASSERT_TRUE(pages) << pages.error();
  EXPECT_EQ(*pages, 3u);
  EXPECT_EQ(run_shell("unzip -tq " + cbz).status, 0);
  // Python prints None when every CRC matches, then for each entry its name, method, mode and
  // length. Method 0 means stored, and the upper 16 bits of external_attr hold the Unix mode.
  auto listed = run_shell(
      "python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
      "print(z.testzip()); [print(i.filename, i.compress_type, i.external_attr>>16, "
      "len(z.read(i))) for i in z.infolist()]' " +
      cbz);
  ASSERT_EQ(listed.status, 0) << listed.output;
  // 0o100644 is 33188.
  EXPECT_EQ(lines_of(listed.output),
            (std::vector<std::string>{"None", "0002.jpg 0 33188 10", "0001.jpg 0 33188 1500", "0003.png 0 33188 5"}));

  auto cbt = dir / "out.cbt";
  ASSERT_TRUE(convert_comic_archive(input, cbt, "cbt"));
  // The awk fields are the mode, the size and the name; the owner, date and time in between are
  // left out.
  auto tar = run_shell("tar -tvf " + cbt + " | awk '{print $1, $3, $6}'");
  ASSERT_EQ(tar.status, 0) << tar.output;
  EXPECT_EQ(lines_of(tar.output),
            (std::vector<std::string>{"-rw-r--r-- 10 0002.jpg", "-rw-r--r-- 1500 0001.jpg", "-rw-r--r-- 5 0003.png"}));
  EXPECT_EQ(run_shell("cd " + dir.path() + " && mkdir x && tar -xf out.cbt -C x && cat x/0001.jpg | wc -c").output,
            "1500\n");
}

TEST_P(ComicRepack, RefusesHostileAndBrokenArchivesWithTheirSentence) {
  struct Case {
    std::string label;
    std::vector<RarItem> items;
    std::string expected;
  };
  // Some refusals concern the whole archive, not just its pages: one encrypted text file is
  // enough, even beside a readable page. In the two size mismatches the stated size differs from
  // the stored data in each direction, 4 for 64 bytes and 10 for 3 bytes.
  const std::vector<Case> cases{
      {"only a link",
       {{.name = "cover.jpg", .data = "target.jpg", .attributes = 0xA1FF, .unix_host = true}},
       "No images found in comic archive"},
      {"only a device",
       {{.name = "page.png", .attributes = 0x21B6, .unix_host = true}},
       "No images found in comic archive"},
      {"text and folder",
       {{.name = "a.txt", .data = "x"}, {.name = "d.jpg", .directory = true}},
       "No images found in comic archive"},
      {"encrypted non-page",
       {{.name = "p.jpg", .data = "x"}, {.name = "notes.txt", .data = "x", .encrypted = true}},
       "Password-protected comics are not supported"},
      {"split",
       {{.name = "p.jpg", .data = "x", .split_after = true}},
       "Multi-volume comics are not supported; combine the volumes first"},
      {"page bomb",
       {{.name = "p.jpg", .data = "x", .declared_size = kComicPageLimit + 1}},
       "A comic page exceeds the 128 MiB per-page limit"},
      // The old layout's decoder stops a stored entry at its stated size; the CRC then tells.
      {"lying size",
       {{.name = "p.jpg", .data = std::string(64, 'z'), .declared_size = 4}},
       GetParam() ? "Comic page size did not match its header" : "Could not read comic page: File CRC error"},
      {"short page",
       {{.name = "p.jpg", .data = "abc", .declared_size = 10}},
       "Comic page size did not match its header"},
  };
  for (const auto& c : cases) {
    auto output = dir / "out.cbz";
    auto result = convert_comic_archive(archive(c.items), output, "cbz");
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error(), c.expected) << c.label;
  }

  // 128 pages of exactly 128 MiB make 16 GiB, which passes; one byte more does not. The
  // listing refuses before any data is read, so the data can stay tiny.
  std::vector<RarItem> total(128, RarItem{.name = "p.jpg", .data = "", .declared_size = kComicPageLimit});
  // The 128 earlier pages each sit exactly at the per-page limit, so that rule stays quiet and
  // only the sum can refuse: 2^7 times 2^27 is 2^34, and this entry makes it 2^34 + 1.
  total.push_back({.name = "last.jpg", .declared_size = 1});
  auto result = convert_comic_archive(archive(total), dir / "out.cbz", "cbz");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The comic exceeds the 16 GiB expanded-size limit");
}

TEST_P(ComicRepack, EntriesOfOneNameAreEachAPage) {
  // Output names come from a page's position, not from its source name, so three entries called
  // p.jpg become three separate files and none overwrites another.
  auto input = archive(
      {{.name = "p.jpg", .data = "first"}, {.name = "p.jpg", .data = "second"}, {.name = "p.jpg", .data = "third"}});
  auto cbt = dir / "same.cbt";
  auto pages = convert_comic_archive(input, cbt, "cbt");
  ASSERT_TRUE(pages) << pages.error();
  EXPECT_EQ(*pages, 3u);
  // Equal names keep their archive order.
  EXPECT_EQ(run_shell("cd " + dir.path() +
                      " && mkdir same && tar -xf same.cbt -C same && cat same/0001.jpg same/0002.jpg same/0003.jpg")
                .output,
            "firstsecondthird");
}

TEST_P(ComicRepack, NamesAreDataAndNothingLeavesTheOutput) {
  // Source names serve only for ordering and for the extension. None of them is used as a path, so
  // the dots, the leading slash and the backslashes have no effect on where data goes.
  auto input = archive({{.name = "../../escape.jpg", .data = "one"},
                        {.name = "/etc/absolute.jpg", .data = "two"},
                        {.name = "..\\..\\win.jpg", .data = "three"}});
  auto nested = dir / "deep";
  std::filesystem::create_directory(nested);
  auto pages = convert_comic_archive(input, nested + "/out.cbt", "cbt");
  ASSERT_TRUE(pages) << pages.error();
  EXPECT_EQ(*pages, 3u);
  // "../../escape" < "../../win" < "/etc/absolute": '.' sorts before '/'.
  EXPECT_EQ(run_shell("tar -tf " + nested + "/out.cbt").output, "0001.jpg\n0003.jpg\n0002.jpg\n");
  std::vector<std::string> present;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    present.push_back(std::filesystem::relative(entry.path(), dir.path()).string());
  // The directory iterator gives no fixed order, so the paths are sorted before they are compared.
  // The exact list also shows that no working file is left behind.
  std::sort(present.begin(), present.end());
  EXPECT_EQ(present, (std::vector<std::string>{"comic.cbr", "deep", "deep/out.cbt"}));
}

TEST_P(ComicRepack, DamagedBytesFailAtTheirPass) {
  const std::string data(700, 'd');
  std::string good =
      GetParam() ? make_rar5({{.name = "p.jpg", .data = data}}) : make_rar4({{.name = "p.jpg", .data = data}});
  // The page is stored unpacked, so its bytes can be found in the archive. Offsets from here tell
  // header and data apart: anything before belongs to headers, the next 700 bytes are the page.
  auto at = good.find(data);
  ASSERT_NE(at, std::string::npos);

  std::string flipped = good;
  // The change lies inside the data and leaves its length alone, so the listing succeeds and the
  // fault only shows when the page is read and its CRC compared.
  flipped[at + 100] = 'X';
  auto crc = convert_comic_archive(dir.write("crc.cbr", flipped), dir / "o.cbz", "cbz");
  ASSERT_FALSE(crc);
  EXPECT_EQ(crc.error(), "Could not read comic page: File CRC error");

  // Only 300 of the 700 data bytes remain. The listing already notices this, hence the "inspect"
  // sentence and not the one about reading a page.
  auto cut_data = convert_comic_archive(dir.write("cut.cbr", good.substr(0, at + 300)), dir / "o.cbz", "cbz");
  ASSERT_FALSE(cut_data);
  EXPECT_EQ(cut_data.error(), "Could not inspect CBR: Read error");

  // The cut falls five bytes before the data, inside the file header itself, so the header cannot
  // be read whole.
  auto cut_header = convert_comic_archive(dir.write("head.cbr", good.substr(0, at - 5)), dir / "o.cbz", "cbz");
  ASSERT_FALSE(cut_header);
  EXPECT_EQ(cut_header.error(), "Could not inspect CBR: File header damaged");
}

// Every header counts towards the entry limit, whatever it is: at most 100,000 pass.
TEST_P(ComicRepack, CountsEveryHeaderTowardsTheEntryLimit) {
  std::vector<RarItem> items{{.name = "cover.jpg", .data = "c"}};
  // The cover already counts as one, so this fills up with folders to exactly the limit. Folders
  // carry no data, which keeps the archive small.
  items.resize(kComicEntryLimit, RarItem{.name = "d", .directory = true});
  auto input = archive(items);
  auto plan = plan_comic_pages(input);
  ASSERT_TRUE(plan) << plan.error();
  // The plan keeps an entry for every header, not only for pages, which is what lets the second
  // pass compare the whole archive.
  EXPECT_EQ(plan->entries.size(), kComicEntryLimit);
  EXPECT_EQ(plan->pages, 1u);

  // One entry more crosses the limit, even though it is not a page.
  items.push_back({.name = "notes.txt", .data = "x"});
  auto over = convert_comic_archive(archive(items), dir / "out.cbz", "cbz");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "The comic contains too many entries");
}

// The names planned in the listing belong to the bytes written: an archive replaced between the
// two passes is refused, whichever of its entries differs, pages or not.
TEST_P(ComicRepack, RefusesAnArchiveThatChangedBetweenThePasses) {
  const std::vector<RarItem> listed{{.name = "1.jpg", .data = "one"}, {.name = "notes.txt", .data = "abc"}};
  struct Case {
    std::string label;
    std::vector<RarItem> now;
  };
  const std::vector<Case> cases{
      {"a page renamed", {{.name = "2.jpg", .data = "one"}, {.name = "notes.txt", .data = "abc"}}},
      {"a page grown", {{.name = "1.jpg", .data = "one!"}, {.name = "notes.txt", .data = "abc"}}},
      {"another entry resized", {{.name = "1.jpg", .data = "one"}, {.name = "notes.txt", .data = "abcd"}}},
      {"an entry added",
       {{.name = "1.jpg", .data = "one"}, {.name = "notes.txt", .data = "abc"}, {.name = "x.png", .data = "x"}}},
      {"an entry removed", {{.name = "1.jpg", .data = "one"}}},
  };
  for (const auto& c : cases) {
    auto input = archive(listed);
    auto plan = plan_comic_pages(input);
    ASSERT_TRUE(plan) << plan.error();
    // Overwrites the file that input names, so the plan made just before now describes an archive
    // that is no longer there.
    archive(c.now);
    auto written = write_comic_pages(input, *plan, dir / "out.cbz", "cbz");
    ASSERT_FALSE(written) << c.label;
    EXPECT_EQ(written.error(), "The comic changed during conversion; please retry") << c.label;
  }
  // Unchanged, the same plan writes its page.
  auto input = archive(listed);
  auto plan = plan_comic_pages(input);
  ASSERT_TRUE(plan);
  auto written = write_comic_pages(input, *plan, dir / "out.cbt", "cbt");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, 1u);
}

// Bool() yields both values, and the name function makes the runs show up as rar4 and rar5 instead
// of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Layouts, ComicRepack, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "rar5" : "rar4"; });

// The RAR 4 archives libarchive does not decode, a solid one and one packed by the RAR 2.0
// method, are read through unarr: every page, in reading order, a skipped entry of the solid
// stream included; a flipped byte of a page fails its CRC.
TEST(ComicRepackLegacy, SolidAndPreRar29ArchivesAreReadThroughUnarr) {
  ScratchDir dir;
  const std::vector<RarItem> items = {{.name = "2.png", .data = "second page, two"},
                                      {.name = "read-me.txt", .data = "not a page, but in the stream"},
                                      {.name = "1.png", .data = std::string(3000, 'o') + "first"},
                                      {.name = "3.png", .data = "third"}};
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "RAR 2.0 method");
    auto input = dir.write(solid ? "solid.cbr" : "old.cbr", test::make_rar4_packed20(items, solid));
    // Confirms the premise: if bsdtar, which is built on libarchive, could unpack the file, a
    // successful conversion would say nothing about the unarr path.
    EXPECT_NE(run_shell("bsdtar -xOf " + input + " >/dev/null 2>&1").status, 0) << "libarchive decodes it";
    auto cbz = dir / (solid ? "solid.cbz" : "old.cbz");
    auto pages = convert_comic_archive(input, cbz, "cbz");
    ASSERT_TRUE(pages) << pages.error();
    EXPECT_EQ(*pages, 3u);
    // The archive order is 2.png, 1.png, 3.png, so the members are 0002, 0001, 0003. The text
    // entry at index 1 must be missing from the output, yet in the solid archive it has to be
    // unpacked, because later entries build on it.
    EXPECT_EQ(run_shell("unzip -p " + cbz + " 0002.png 0001.png 0003.png").output,
              items[0].data + items[2].data + items[3].data);
  }
  std::string damaged = test::make_rar4_packed20(items, true);
  auto at = damaged.find("third");
  ASSERT_NE(at, std::string::npos);
  damaged[at] = 'T';
  auto failed = convert_comic_archive(dir.write("damaged.cbr", damaged), dir / "damaged.cbz", "cbz");
  ASSERT_FALSE(failed);
  // Only the start of the sentence is compared, so the decoder's own wording after it may vary.
  EXPECT_TRUE(failed.error().starts_with("Could not read comic page: ")) << failed.error();
}

TEST(ComicRepackInput, RefusesBeforeOpeningAndNamesWhatIsNotRar) {
  ScratchDir dir;
  // The format must match exactly: upper case and a trailing space are refused too. The input does
  // not exist, so getting the format sentence shows that the format is checked before the archive
  // is opened.
  for (const auto* format : {"CBZ", "cbz ", "zip"}) {
    auto result = convert_comic_archive(dir / "missing.cbr", dir / "o", format);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Unsupported native comic output");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "o"));
  EXPECT_EQ(convert_comic_archive(dir / "missing.cbr", dir / "o", "cbz").error(),
            "Could not open CBR: Could not open archive");
  EXPECT_EQ(
      convert_comic_archive(dir.write("z.cbr", "PK\x03\x04 not a rar at all, long enough"), dir / "o", "cbt").error(),
      "Could not open CBR: Not a RAR archive");
}

TEST(ComicArchiveLayouts, TarHeaderIsGnuFormat) {
  auto header = tar_header("0001.jpg", 1500);
  ASSERT_EQ(header.size(), 512u);
  std::string text(header.begin(), header.end());
  // The length is passed explicitly because the expected text contains a NUL, at which a plain
  // string literal would end.
  EXPECT_EQ(text.substr(0, 9), std::string("0001.jpg\0", 9));
  EXPECT_EQ(text.substr(100, 8), std::string("0000644\0", 8));
  EXPECT_EQ(text.substr(108, 16), std::string(16, '\0'));  // owner and group ids
  // Sizes are octal: 2734 is 2*512 + 7*64 + 3*8 + 4 = 1500.
  EXPECT_EQ(text.substr(124, 12), std::string("00000002734\0", 12));
  EXPECT_EQ(text.substr(136, 12), std::string("00000000000\0", 12));
  EXPECT_EQ(text[156], '\0');
  // GNU tar marks its headers with "ustar", two spaces and a NUL, where POSIX has "ustar", a NUL
  // and the version "00".
  EXPECT_EQ(text.substr(257, 8), std::string("ustar  \0", 8));
  unsigned sum = 0;
  // The checksum covers the whole header, with its own eight bytes at 148 to 155 counted as
  // spaces, since its value is not known while summing.
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : header[i];
  char expected[8];
  std::snprintf(expected, sizeof expected, "%07o", sum);
  EXPECT_EQ(text.substr(148, 8), std::string(expected, 8));
}

TEST(ComicArchiveLayouts, DosTimeFallsBackOutsideItsYears) {
  // The date is the upper half and the time the lower. Years count from 1980, so 0x0021 is year 0,
  // month 1, day 1; a time before 1980 cannot be expressed and gives this earliest date.
  EXPECT_EQ(dos_date_time(0), 0x00210000u);  // 1970: 1980-01-01 00:00:00
  // 2024-02-29 13:45:58 UTC.
  EXPECT_EQ(dos_date_time(1709214358), (((2024u - 1980) << 9 | 2 << 5 | 29) << 16) | (13 << 11 | 45 << 5 | 29));
}

TEST(ComicArchiveLayouts, ManyPagesCarryZip64EndRecords) {
  ScratchDir dir;
  auto path = dir / "many.cbz";
  {
    ZipWriter zip(platform::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)));
    const std::uint8_t byte = 'x';
    // The end record of a plain ZIP counts entries in 16 bits, at most 65,535, so 70,000 pages
    // need the Zip64 form. One byte per page keeps the file small.
    for (std::uint64_t k = 1; k <= 70'000; ++k) ASSERT_TRUE(zip.add(page_file_name(k, "jpg"), {&byte, 1}, 1709214358));
    ASSERT_TRUE(zip.finish());
  }
  auto bytes = test::read_bytes(path);
  // This signature opens the Zip64 end record, and the next one its locator, which tells a reader
  // where that record is.
  EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
  EXPECT_NE(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos);
  // Python and unzip each read the file on their own, so the true count must be found through the
  // Zip64 records and not just be present in the bytes.
  auto listed = run_shell(
      "python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); n=z.namelist(); "
      "print(len(n), n[0], n[-1], z.testzip())' " +
      path);
  EXPECT_EQ(listed.output, "70000 0001.jpg 70000.jpg None\n");
  EXPECT_EQ(run_shell("unzip -tq " + path).status, 0);
}

}  // namespace
}  // namespace vxl::comic_archive
