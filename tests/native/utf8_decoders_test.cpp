// Every reader of outside text decodes invalid UTF-8 the same way: a file read through the file
// component, a tool's output lines and the media probe's texts must never disagree.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "components_fixture.hpp"
#include "media/log_collector.hpp"
#include "media/probe_result.hpp"
#include "platform/line_splitter.hpp"
#include "platform/utf8.hpp"

namespace {

// The UTF-8 bytes of U+FFFD, the replacement character. It is a macro rather than a constant so
// that the compiler joins it with the literals beside it, as in "a" R "z".
#define R "\xEF\xBF\xBD"

struct Case {
  const char* what;
  std::string in, out;
};

// One R stands for each maximal subpart: E2 82 before z could still have begun a character, so the
// two bytes give one R, while 80 can never follow E0, so E0 80 80 gives three. Literals are broken
// where the next letter is a hex digit, because "\x80c" would be read as a single escape.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"valid text stays", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF " R,
       "caf\xC3\xA9 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF " R},
      {"truncated two-byte", "a\xC3z", "a" R "z"},
      {"truncated three-byte is one subpart", "a\xE2\x82z", "a" R "z"},
      {"truncated four-byte is one subpart", "a\xF0\x9F\x98z", "a" R "z"},
      {"overlong two-byte", "\xC0\x80", R R},
      {"overlong three-byte", "\xE0\x80\x80", R R R},
      {"overlong four-byte", "\xF0\x80\x80\x80", R R R R},
      {"surrogate", "\xED\xA0\x80", R R R},
      {"last surrogate", "\xED\xBF\xBF", R R R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R R R R},
      {"lone continuation bytes", "\x80x\x80\xBF", R "x" R R},
      {"F5 to FF never start a sequence", "\xF5\x80\xF8\xFE\xFF", R R R R R},
      {"a valid start after a cut-off sequence", "\xE2\x82\xC3\xA9", R "\xC3\xA9"},
      {"the standard's example",
       "a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" R R R "b" R "c" R R "d"},
      {"split at the end of input", "ab\xF0\x9F\x98", "ab" R},
      {"lead byte at the end of input", "ab\xE2", "ab" R},
  };
  return table;
}

using Decoder = std::function<std::string(const std::string&)>;

// EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; entry and what
// together name the decoder and the case.
void expect_table(const char* entry, const Decoder& decode) {
  for (const auto& c : cases()) EXPECT_EQ(decode(c.in), c.out) << entry << ": " << c.what;
}

TEST(Utf8Decoders, EveryEntryReplacesMaximalSubparts) {
  expect_table("platform", [](const std::string& in) { return vxl::platform::decode_utf8_lossy(in); });

  expect_table("tool output lines", [](const std::string& in) {
    std::vector<std::string> lines;
    // The appended newline completes the line, so finish() must not add a second, empty one. Any
    // count but one comes back as a "lines: n" text, which matches no row of the table and shows
    // up as a mismatch.
    vxl::platform::LineSplitter splitter([&](std::string line) { lines.push_back(std::move(line)); });
    // Byte by byte, so every multi-byte sequence arrives split across reads.
    for (char c : in + "\n") splitter.feed(std::string_view(&c, 1));
    splitter.finish();
    return lines.size() == 1 ? lines[0] : "lines: " + std::to_string(lines.size());
  });

  Components c;
  // Numbers the files, so no case reads what an earlier case wrote.
  int n = 0;
  expect_table("file component", [&](const std::string& in) {
    auto path = fs::path(c.temp) / ("utf8-" + std::to_string(n++) + ".txt");
    std::ofstream(path, std::ios::binary) << in;
    auto read = c.call("main", "plugin:fs|read_text_file", {{"path", path.string()}});
    return read ? read->get<std::string>() : "failed: " + read.error();
  });

  // The text is read back out of the parsed JSON, so the comparison covers decoding and JSON
  // escaping together.
  expect_table("media probe texts", [](const std::string& in) {
    vxl::media::MediaProbeResult record;
    record.audioCodecs = {in};
    return vxl::Json::parse(vxl::media::media_probe_result_to_json(record))["audioCodecs"][0].get<std::string>();
  });
  expect_table("media decode log", [](const std::string& in) {
    vxl::media::BoundedLogCollector log;
    log.append(in);
    return log.log();
  });
  expect_table("media header read", [](const std::string& in) {
    vxl::media::HeaderCollector headers;
    headers.append(in);
    return headers.text();
  });
}

TEST(Utf8Decoders, TrimsWhiteSpaceButNeverAnInvalidSequence) {
  using vxl::platform::trim_white_space;
  // C2 A0 is U+00A0 and E3 80 80 is U+3000: trimming has to recognise whole characters, not single
  // bytes.
  EXPECT_EQ(trim_white_space("\xC2\xA0\t x \xE3\x80\x80"), "x");
  EXPECT_EQ(trim_white_space(" \t "), "");
  // An overlong space (C0 A0) is not a space.
  EXPECT_EQ(trim_white_space("\xC0\xA0x\xC0\xA0"), "\xC0\xA0x\xC0\xA0");
  EXPECT_EQ(vxl::platform::trim_white_space_start(" x "), "x ");
  // E2 80 A8 is U+2028, the line separator, which counts as white space too.
  EXPECT_EQ(vxl::platform::trim_white_space_end(" x\xE2\x80\xA8"), " x");
}

}  // namespace
