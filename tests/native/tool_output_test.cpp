// What a tool's output becomes: the short failure text quoted in its sentence, and the bounded,
// batched log of one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "conversion_jobs/output_stream.hpp"
#include "conversion_jobs/tool_errors.hpp"

using namespace vxl::conversion_jobs;

TEST(ToolErrors, TheSentenceQuotesTheLastDifferentLinesWithoutAddresses) {
  std::string many;
  for (int i = 0; i < 100000; ++i)
    many += "[mpegts @ 0x5599eca9b8c0] Continuity check failed for pid " + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::string text;
    std::string summary;
  } cases[] = {
      {"nothing", "", ""},
      {"blank lines only", " \n\r\n\t", ""},
      {"moov atom",
       "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5599eca9b8c0] moov atom not found\n/in/a.mp4: Invalid data found when "
       "processing input\n",
       "[mov,mp4,m4a,3gp,3g2,mj2] moov atom not found\n/in/a.mp4: Invalid data found when processing input"},
      {"a repeated complaint counts once, as its newest", many + "Conversion failed!\n",
       "[mpegts] Continuity check failed for pid 99999\nConversion failed!"},
      {"progress lines say nothing of why",
       "bad header\rframe=  10 fps=0.0 size=0kB time=00:00:01.00 bitrate=0.0kbits/s\rsize=0kB time=00:00:02.00\n",
       "bad header"},
      {"an @ without an address stays", "user @ 0xyz host", "user @ 0xyz host"},
      {"the newest lines, in order",
       "1a\n2b\n3c\n4d\n5e\n6f\n7g\n8h\n",  // digits differ, letters make them different complaints
       "3c\n4d\n5e\n6f\n7g\n8h"},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize_tool_errors(c.text), c.summary) << c.name;

  // Long lines are cut at a character boundary, and the whole stays within a few KB.
  std::string wide;
  for (int i = 0; i < 8; ++i)
    wide += std::string(1, static_cast<char>('a' + i)) + std::string(3000, 'x') + "\xC3\xA9\n";
  auto summary = summarize_tool_errors(wide);
  EXPECT_LE(summary.size(), kSummaryBytes);
  EXPECT_TRUE(summary.ends_with("x\u2026")) << summary.substr(summary.size() - 10);
  EXPECT_EQ(summary.substr(0, 2), "fx");  // the newest lines that fit: f, g and h
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 2);
}

TEST(ToolLog, PassesTheFirstLinesThenTheNewestNowAndThenAndTellsWhatWasLeftOut) {
  using Clock = ToolLog::Clock;
  ToolLog log;
  auto t0 = Clock::now();
  EXPECT_EQ(log.take(t0), std::nullopt);
  log.add("a");
  log.add("b");
  EXPECT_EQ(log.take(t0), "a\nb");  // one read, one payload
  for (std::size_t i = 2; i < ToolLog::kLines; ++i) log.add("line");
  EXPECT_TRUE(log.take(t0));
  log.add("over 1");  // past the budget: a notice, and this line at once as the first trickle
  auto notice = log.take(t0);
  ASSERT_TRUE(notice);
  EXPECT_EQ(*notice,
            "(The log shows the first 1000 lines of this run; from here on only its latest line now and then.)\n"
            "over 1");
  log.add("over 2");
  log.add("over 3");
  EXPECT_EQ(log.take(t0 + ToolLog::kTrickle / 2), std::nullopt);  // too soon
  EXPECT_EQ(log.take(t0 + ToolLog::kTrickle), "over 3");          // the newest only
  log.add("over 4");
  log.add("last");
  EXPECT_EQ(log.finish(), "last\n(2 lines of this run were left out of the log.)");

  // A run within the budget ends with nothing more.
  ToolLog quiet;
  quiet.add("x");
  EXPECT_EQ(quiet.finish(), "x");
  EXPECT_EQ(quiet.finish(), std::nullopt);

  // The byte budget holds for a few enormous lines too.
  ToolLog wide;
  wide.add(std::string(ToolLog::kBytes - 10, 'w'));
  wide.add(std::string(100, 'v'));
  auto first = wide.take(t0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->ends_with("now and then.)\n" + std::string(100, 'v')));
}
