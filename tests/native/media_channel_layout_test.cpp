/*
 * Builds tiny AIFF and CAF files byte by byte and checks how the eight-channel layout payload
 * inside them is replaced in place. The helpers nest chunks into a container, a temporary folder
 * writes it to disk, finalize_audio_channel_layout edits the file, and the tests compare its
 * bytes. The result has three outcomes: true for rewritten, false for left alone, or an error
 * text. The last two tests go through finalize_run_channel_layout, which takes an FFmpeg argument
 * list and must first tell the output from the inputs.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "media/channel_layout.hpp"
#include "media/platform_runner.hpp"
#include "media_temp_dir.hpp"

using namespace vxl::media;
using vxl::media::test::read_file;
using vxl::media::test::TempDir;

namespace {

// The explicit length 12 is needed because the bytes start with a NUL: built from the pointer
// alone, the string would be empty. Both payloads are 12 bytes, so swapping them moves nothing and
// leaves the chunk sizes valid.
const std::string fixed_layout("\x00\x80\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00", 12);
const std::string bitmap_layout("\x00\x01\x00\x00\x00\x00\x06\x3F\x00\x00\x00\x00", 12);

// Most significant byte first, each shift cut to its low eight bits: 4097 gives 00 00 10 01.
std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string be64(std::uint64_t v) { return be32(std::uint32_t(v >> 32)) + be32(std::uint32_t(v)); }

// The size field holds the unpadded length, while the pad byte keeps the next chunk on an even
// offset: "abc" stores 3 but takes 8 + 3 + 1 = 12 bytes.
std::string aiff_chunk(const std::string& id, const std::string& payload) {
  return id + be32(std::uint32_t(payload.size())) + payload + (payload.size() % 2 ? std::string(1, '\0') : "");
}
// The tests vary just the two-byte channel count; 16 filler bytes bring the payload to 18.
std::string comm(int channels) {
  return aiff_chunk("COMM", std::string{char(channels >> 8), char(channels)} + std::string(16, '\x01'));
}
// The size counts the four type letters plus the chunks, not the eight bytes before them.
std::string aiff(const std::string& chunks, const std::string& type = "AIFF") {
  return "FORM" + be32(std::uint32_t(chunks.size() + 4)) + type + chunks;
}

// Unlike in AIFF, the size is 64 bits wide and an odd payload gets no pad byte.
std::string caf_chunk(const std::string& type, const std::string& payload) {
  return type + be64(payload.size()) + payload;
}
// The payload is 32 bytes, with the four-letter format at offset 8 and the channel count at offset
// 24.
std::string desc(const std::string& format, std::uint32_t channels) {
  return caf_chunk("desc", std::string(8, '\x40') + format + std::string(12, '\0') + be32(channels) + be32(16));
}
// The length 5 keeps the NUL after "caff", which is the high byte of the two-byte version; the
// argument is its low byte.
std::string caf(const std::string& chunks, char version = 1) {
  return std::string("caff\x00", 5) + version + std::string(2, '\0') + chunks;
}

}  // namespace

TEST(ChannelLayout, RewritesOnlyTheMatchingPayloadOfEightChannelFiles) {
  TempDir dir;
  const std::string ssnd = aiff_chunk("SSND", std::string(9, '\x11'));
  struct Case {
    std::string name;
    std::string bytes;
    bool rewritten;
  } cases[] = {
      {"a.aiff", aiff(comm(8) + aiff_chunk("CHAN", fixed_layout) + ssnd), true},
      // CHAN before COMM, an odd-sized chunk with its pad byte between, AIFC form, upper-case name.
      {"b.AIF", aiff(aiff_chunk("CHAN", fixed_layout) + aiff_chunk("NAME", "abc") + comm(8) + ssnd, "AIFC"), true},
      {"c.Aiff", aiff(comm(6) + aiff_chunk("CHAN", fixed_layout) + ssnd), false},
      {"d.aiff", aiff(comm(8) + aiff_chunk("CHAN", bitmap_layout) + ssnd), false},
      {"e.aiff", aiff(comm(8) + ssnd + aiff_chunk("CHAN", fixed_layout)), false},  // after SSND: unseen
      {"f.aiff", aiff(comm(8) + aiff_chunk("CHAN", fixed_layout + "x")), false},   // size 13
      {"g.aiff", "FORMxxxxWAVE" + comm(8) + aiff_chunk("CHAN", fixed_layout), false},
      {"h.caf", caf(desc("lpcm", 8) + caf_chunk("chan", fixed_layout) + caf_chunk("data", "zz")), true},
      {"i.CAF", caf(caf_chunk("chan", fixed_layout) + desc("flac", 8)), true},
      {"j.caf", caf(desc("alac", 8) + caf_chunk("chan", fixed_layout)), false},
      {"k.caf", caf(desc("lpcm", 6) + caf_chunk("chan", fixed_layout)), false},
      {"l.caf", caf(desc("lpcm", 8) + caf_chunk("chan", fixed_layout), 2), false},
      // Each "desc" decides anew.
      {"m.caf", caf(desc("lpcm", 8) + desc("alac", 8) + caf_chunk("chan", fixed_layout)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.write(c.name, c.bytes);
    const auto result = finalize_audio_channel_layout(path);
    // Leaving a file alone is a success holding false, so the refused cases must not give an error
    // either.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, c.rewritten);
    auto expected = c.bytes;
    if (c.rewritten) {
      const auto at = expected.find(fixed_layout);
      expected.replace(at, 12, bitmap_layout);
    }
    // Comparing the whole file shows that a rewrite touches just those 12 bytes and a refusal
    // touches none.
    EXPECT_EQ(read_file(path), expected);
  }
}

TEST(ChannelLayout, ChunkLimitAndExtensions) {
  TempDir dir;
  std::string filler;
  for (int i = 0; i < 4095; ++i) filler += aiff_chunk("FILL", "");
  const auto path = dir.write("limit.aiff", aiff(comm(8) + filler + aiff_chunk("CHAN", fixed_layout)));
  EXPECT_EQ(finalize_audio_channel_layout(path), false);  // the CHAN is chunk 4097
  // An empty FILL chunk is exactly 8 bytes, so substr(8) drops one whole chunk and moves CHAN to
  // the last position still examined.
  const auto inside = dir.write("inside.aiff", aiff(comm(8) + filler.substr(8) + aiff_chunk("CHAN", fixed_layout)));
  EXPECT_EQ(finalize_audio_channel_layout(inside), true);  // chunk 4096

  // Under a name like "out.aiff" these bytes are rewritten, so a false below comes from the name
  // alone.
  const auto bytes = aiff(comm(8) + aiff_chunk("CHAN", fixed_layout));
  for (const char* name : {"x.wav", "x.aifc", "aiff", ".aiff", "x.aiff.tmp"}) {
    const auto p = dir.write(name, bytes);
    EXPECT_EQ(finalize_audio_channel_layout(p), false) << name;
    EXPECT_EQ(read_file(p), bytes) << name;
  }
  // Not opened at all: a missing .wav is no error.
  EXPECT_EQ(finalize_audio_channel_layout(dir / "missing.wav"), false);
}

TEST(ChannelLayout, Errors) {
  TempDir dir;
  const std::string length_error = "Invalid audio container chunk length";
  EXPECT_EQ(finalize_audio_channel_layout(dir.write("short.aiff", "FORM")).error(), "Unexpected end of file");
  // The FORM size covers just COMM, yet the chunk behind it is still checked: it claims 100 bytes
  // and none follow.
  EXPECT_EQ(finalize_audio_channel_layout(dir.write("over.aiff", aiff(comm(8)) + "CHAN" + be32(100))).error(),
            length_error);
  EXPECT_EQ(finalize_audio_channel_layout(dir.write("half.aiff", aiff(comm(8)) + "CHA")).error(), length_error);
  // The 12 header bytes and the 12-byte NAME chunk make 24, so 23 keeps everything else.
  EXPECT_EQ(finalize_audio_channel_layout(dir.write("odd.aiff", aiff(aiff_chunk("NAME", "abc")).substr(0, 23))).error(),
            length_error);  // the pad byte is missing
  // A size of 2^64 - 1 would wrap round if it were added to a file offset unchecked.
  EXPECT_EQ(finalize_audio_channel_layout(dir.write("huge.caf", caf("chan" + be64(~0ull) + fixed_layout))).error(),
            length_error);
  EXPECT_EQ(finalize_audio_channel_layout(dir / "missing.aiff").error(), "No such file or directory (os error 2)");
}

TEST(ChannelLayout, NeverRewritesAnInputOfTheSameRun) {
  TempDir dir;
  const auto bytes = aiff(comm(8) + aiff_chunk("CHAN", fixed_layout));
  const auto source = dir.write("in.aiff", bytes);
  EXPECT_EQ(channel_layout_output({"-i", source, "-c", "copy", source}), std::nullopt);
  EXPECT_EQ(channel_layout_output({"-i", "a.aiff", "out.aiff"}), "out.aiff");
  EXPECT_EQ(channel_layout_output({}), std::nullopt);

  // The same file spelled differently, and a hard link to it, are the input too.
  ASSERT_EQ(::link(source.c_str(), (dir / "link.aiff").c_str()), 0);
  // A hard link has a different path even after normalising, so the comparison must go by file
  // identity and not by spelling.
  for (const auto& spelling : {source, dir.path() + "/./in.aiff", dir / "link.aiff"}) {
    EXPECT_EQ(finalize_run_channel_layout({"-i", source, "-y", spelling}), false) << spelling;
    EXPECT_EQ(read_file(source), bytes);
  }
  // The same bytes in a separate file are rewritten, which shows that the refusals above came from
  // the shared input.
  const auto output = dir.write("out.aiff", bytes);
  EXPECT_EQ(finalize_run_channel_layout({"-i", source, output}), true);
  EXPECT_NE(read_file(output), bytes);
}

TEST(ChannelLayout, RealFfmpegSevenOneOutputs) {
  if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  struct Ignore : OutputSink {
    void append(std::string_view) override {}
  } ignore;
  for (const char* name : {"out.aiff", "out.caf"}) {
    // The pan filter copies the mono sine into eight channels, since files with another count are
    // left alone.
    const std::vector<std::string> args{"-nostdin", "-y",
                                        "-f",       "lavfi",
                                        "-i",       "sine=duration=0.05",
                                        "-af",      "pan=7.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0|c7=c0",
                                        dir / name};
    const auto run = run_tool_with_platform({"ffmpeg", args, std::nullopt}, ignore);
    ASSERT_TRUE(run && run->status.success()) << name;
    const auto before = read_file(dir / name);
    // If FFmpeg did not write the fixed layout itself, the rewrite below would have nothing to
    // prove.
    ASSERT_NE(before.find(fixed_layout), std::string::npos) << name;
    EXPECT_EQ(finalize_run_channel_layout(args), true) << name;
    const auto after = read_file(dir / name);
    EXPECT_EQ(after.find(fixed_layout), std::string::npos) << name;
    // The new payload must stand at the very offset of the old one.
    EXPECT_EQ(after.find(bitmap_layout), before.find(fixed_layout)) << name;
    EXPECT_EQ(finalize_run_channel_layout(args), false) << name;  // already rewritten
  }
}
