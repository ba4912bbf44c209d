// Animated WebP sources: the chunk walk on crafted bytes and on real files (read back through
// libwebp's demuxer), the frame list, the preservation's failures with stand-in tools, and the
// whole preparation with the system's ImageMagick and FFmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <webp/demux.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "animated_image/animated_image_command.hpp"
#include "animated_image/preserve.hpp"
#include "animated_image/webp_animation.hpp"
#include "conversion_jobs/bounded_run.hpp"
#include "conversion_jobs/registry.hpp"
#include "shell/shell.hpp"
#include "tool_install/tool_state.hpp"
#include "scratch_dir.hpp"
#include "platform/result.hpp"

namespace vxl::animated_image {
namespace {

using test::run_shell;
using test::ScratchDir;

// Appends the low 24 bits, least significant byte first, the way WebP stores canvas sizes and
// frame durations: 39 becomes 27 00 00 in hex. Bits above the 24th are dropped without an error.
void put24(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 3; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Little-endian as well: put24 writes the three low bytes and the last push adds the top one, so
// 50 becomes 32 00 00 00 in hex.
void put32(std::string& s, std::uint32_t v) {
  put24(s, v & 0xFFFFFF);
  s.push_back(static_cast<char>(v >> 24));
}
// The padding byte keeps the next chunk on an even offset but is not counted in the size field:
// "abc" declares 3 bytes and occupies 4. Passing a size declares a length other than the
// payload's.
std::string chunk(const std::string& code, const std::string& payload, std::optional<std::uint32_t> size = {}) {
  std::string out = code;
  put32(out, size.value_or(static_cast<std::uint32_t>(payload.size())));
  out += payload;
  if (payload.size() % 2) out.push_back('\0');
  return out;
}
// Both dimensions are stored minus one, so 39 and 29 mean a 40 × 30 canvas. Bit 0x02 of the flags
// marks the file as animated; the three zero bytes after the flags are reserved.
std::string vp8x(std::uint8_t flags, std::uint32_t width_minus_one, std::uint32_t height_minus_one) {
  std::string payload(1, static_cast<char>(flags));
  payload += std::string(3, '\0');
  put24(payload, width_minus_one);
  put24(payload, height_minus_one);
  return chunk("VP8X", payload);
}
// A frame header is 16 bytes: 12 for position and size (left zero here), 3 for the duration and 1
// for flags. With image_bytes at 0 the payload is that header alone, the shortest frame the table
// below expects to be accepted.
std::string anmf(std::uint32_t duration, std::size_t image_bytes = 4) {
  std::string payload(12, '\0');
  put24(payload, duration);
  payload.push_back('\0');
  payload += std::string(image_bytes, 'i');
  return chunk("ANMF", payload);
}
// The RIFF size leaves out the tag and the size field itself but includes the four bytes of
// "WEBP", hence the 4 added to the body.
std::string riff(const std::string& body) {
  std::string out = "RIFF";
  put32(out, static_cast<std::uint32_t>(body.size() + 4));
  return out + "WEBP" + body;
}

// Runs the chunk walk over a string instead of a file. The walk asks for byte ranges through the
// callback, which must fill the whole span or fail.
vxl::Result<std::optional<AnimationLayout>> validate_bytes(const std::string& bytes) {
  return validate_animated_webp_bytes(bytes.size(),
                                      [&](std::uint64_t offset, std::span<std::uint8_t> out) -> Result<void> {
                                        // Refusing here keeps the copy below inside the string. No
                                        // row of the table expects the text "short", so a walk
                                        // that passed it on would fail its row.
                                        if (offset + out.size() > bytes.size())
                                          return std::unexpected(std::string("short"));
                                        std::memcpy(out.data(), bytes.data() + offset, out.size());
                                        return {};
                                      });
}

// A row with an error expects that exact text. A row with neither error nor layout expects success
// with an empty optional, which is the answer for input that is not an animated WebP.
TEST(AnimatedWebp, ValidationTable) {
  const std::string anim = vp8x(0x02, 39, 29);
  std::string many;
  // Frames without image data keep the 10,000-frame input small: 24 bytes each, 240,000 in all.
  for (int i = 0; i < 10'000; ++i) many += anmf(40, 0);
  struct Case {
    std::string label;
    std::string bytes;
    std::optional<std::string> error;
    std::optional<AnimationLayout> layout;
  };
  // The cut offsets follow from the layout: 12 bytes of RIFF header and 18 of VP8X put the first
  // frame at 30, and its 8 + 20 bytes end at 58. Cutting at 50 lands inside the frame; cutting at
  // 70 lands inside the EXIF payload, which starts at 66. In the largest-canvas row a stored delay
  // of 0 must come back as 1.
  const std::vector<Case> cases{
      {"still VP8", riff(chunk("VP8 ", std::string(30, 'v'))), {}, {}},
      {"VP8X without animation", riff(vp8x(0x10, 1, 1) + anmf(10)), {}, {}},
      {"PNG", "\x89PNG\r\n\x1a\n" + std::string(40, 'p'), {}, {}},
      {"empty", "", {}, {}},
      {"header only", riff(anim), "The animation contains no frames", {}},
      {"largest canvas, edge delays",
       riff(vp8x(0x02, 0xFFFFFF, 0) + anmf(0) + anmf(0xFFFFFF)),
       {},
       AnimationLayout{{1, 16'777'215}, 16'777'216, 1}},
      {"odd chunk padded",
       riff(anim + chunk("ICCP", "abc") + anmf(100) + anmf(40)),
       {},
       AnimationLayout{{100, 40}, 40, 30}},
      {"short frame", riff(anim + chunk("ANMF", std::string(15, 'f'))), "Invalid or excessively large animation", {}},
      {"truncated frame", riff(anim + anmf(100)).substr(0, 50), "Incomplete animated WebP file", {}},
      {"truncated other chunk",
       riff(anim + anmf(100) + chunk("EXIF", std::string(20, 'e'))).substr(0, 70),
       "Incomplete animated WebP file",
       {}},
      {"10,000 frames", riff(anim + many), {}, AnimationLayout{std::vector<std::uint32_t>(10'000, 40), 40, 30}},
      {"10,001 frames", riff(anim + many + anmf(40, 0)), "Invalid or excessively large animation", {}},
  };
  for (const auto& c : cases) {
    auto result = validate_bytes(c.bytes);
    if (c.error) {
      ASSERT_FALSE(result) << c.label;
      EXPECT_EQ(result.error(), *c.error) << c.label;
    } else {
      ASSERT_TRUE(result) << c.label << ": " << result.error();
      EXPECT_EQ(*result, c.layout) << c.label;
    }
  }
  // The RIFF size field is not trusted: the real length counts.
  std::string lying = riff(anim + anmf(70));
  // Byte 4 is the low byte of the little-endian RIFF size, so the declared 50 becomes 1 while the
  // string keeps its 58 bytes.
  lying[4] = '\x01';
  EXPECT_EQ(validate_bytes(lying).value(), (AnimationLayout{{70}, 40, 30}));
}

TEST(AnimatedWebp, RealFilesAgreeWithTheDemuxer) {
  ScratchDir dir;
  // The / operator binds tighter than +, so each path is joined first and ".png" is then appended
  // to it.
  for (const auto* colour : {"red", "green", "blue"})
    ASSERT_EQ(run_shell("convert -size 40x30 xc:" + std::string(colour) + " " + dir / colour + ".png").status, 0);
  auto anim = dir / "anim.webp";
  // Each -d sets the delay of the image after it. The three colours differ, so no frame can be
  // merged with its neighbour and three delays must come back.
  ASSERT_EQ(run_shell("img2webp -loop 0 -d 100 " + dir / "red.png" + " -d 40 " + dir / "green.png" + " -d 250 " +
                      dir / "blue.png" + " -o " + anim)
                .status,
            0);
  auto layout = validate_animated_webp(anim);
  // Two outcomes fail here: an error, or success with an empty optional. The message tells them
  // apart and reads error() only when there is one.
  ASSERT_TRUE(layout && *layout) << (layout ? "not animated" : layout.error());

  auto bytes = test::read_bytes(anim);
  // WebPData only points at the buffer, so bytes has to outlive the demuxer.
  WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  ASSERT_NE(demux, nullptr);
  std::vector<std::uint32_t> delays;
  WebPIterator frame;
  // Frame numbers start at 1. This call already fills the iterator with the first frame, so the
  // loop records a delay before it advances.
  if (WebPDemuxGetFrame(demux, 1, &frame)) {
    do delays.push_back(static_cast<std::uint32_t>(frame.duration));
    while (WebPDemuxNextFrame(&frame));
    WebPDemuxReleaseIterator(&frame);
  }
  EXPECT_EQ((*layout)->width, WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
  EXPECT_EQ((*layout)->height, WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
  WebPDemuxDelete(demux);
  EXPECT_EQ((*layout)->delays, delays);
  // Checking the literal delays too guards against both readers agreeing on a wrong or empty list.
  EXPECT_EQ(delays, (std::vector<std::uint32_t>{100, 40, 250}));

  // A still WebP and a missing file.
  ASSERT_EQ(run_shell("cwebp -quiet " + dir / "red.png" + " -o " + dir / "still.webp").status, 0);
  EXPECT_EQ(validate_animated_webp(dir / "still.webp").value(), std::nullopt);
  EXPECT_EQ(validate_animated_webp(dir / "gone.webp").error(), "No such file or directory (os error 2)");
}

TEST(AnimationPreservation, FrameListAndSpaceNeed) {
  // Delays are whole milliseconds written as seconds with three decimals, so 40 becomes 0.040.
  EXPECT_EQ(ffconcat_text({100, 40}),
            "ffconcat version 1.0\nfile frame-000000.png\noption framerate 1000\nduration 0.100\n"
            "file frame-000001.png\noption framerate 1000\nduration 0.040\n");
  EXPECT_EQ(ffconcat_text({1, 16'777'215}),
            "ffconcat version 1.0\nfile frame-000000.png\noption framerate 1000\nduration 0.001\n"
            "file frame-000001.png\noption framerate 1000\nduration 16777.215\n");
  // 2^24 × 2^24 pixels × 4 bytes × 10,000 frames is 11,258,999,068,426,240,000; the expected value
  // is 67,108,864 bytes higher, the fixed reserve. With 70,000 frames the product no longer fits
  // 64 bits, and the answer must stay at the maximum instead of wrapping to a small number.
  AnimationLayout largest{std::vector<std::uint32_t>(10'000, 1), 16'777'216, 16'777'216};
  EXPECT_EQ(free_space_need(largest), 11'258'999'068'493'348'864ull);
  largest.delays.resize(70'000);
  EXPECT_EQ(free_space_need(largest), UINT64_MAX);
}

// Points TMPDIR at a private folder for each test, so whatever the code under test leaves among
// temporary files can be listed by leftovers().
class AnimationRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before setenv, which may invalidate the pointer getenv returned. An
    // unset variable leaves saved empty, and TearDown then unsets it again.
    if (const char* old = std::getenv("TMPDIR")) saved = old;
    ::setenv("TMPDIR", temp.path().c_str(), 1);
  }
  // The scratch folders of the next test are made before its SetUp, under the TMPDIR it finds.
  void TearDown() override {
    if (saved)
      ::setenv("TMPDIR", saved->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  std::optional<std::string> saved;
  // Writes an executable shell script that plays a tool with a chosen exit code and error output,
  // and answers its path.
  std::string tool(const std::string& name, const std::string& body) const {
    auto path = tools.write(name, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // Directory order is unspecified, so the tests compare only an empty list, a single name or a
  // count.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }
  PreserveRequest request(std::string magick, std::string ffmpeg) const {
    return {.input = tools / "in.webp",
            .output = temp / "out.png",
            .layout = {{100, 40}, 40, 30},
            .magick = std::move(magick),
            .ffmpeg = std::move(ffmpeg),
            .label = "main"};
  }
  // Kept apart from temp so that scripts and source images never count as leftovers.
  ScratchDir tools;
  ScratchDir temp;
};

TEST_F(AnimationRun, FailuresKeepTheirTextAndLeaveNoFramesFolder) {
  auto silent = tool("silent", "exit 1");
  auto talking = tool("talking", "echo 'first line' >&2; printf 'second' >&2; exit 3");
  auto ok = tool("ok", "exit 0");
  // An empty optional stands for unknown free space. The tool-failure cases pass it and still
  // expect the tool's own text, so unknown space must not stop the run.
  auto free = [](std::optional<std::uint64_t> bytes) { return FreeSpace([bytes] { return bytes; }); };

  EXPECT_EQ(preserve_animated_image(request(silent, ok), free(std::nullopt)).error(),
            "Couldn’t preserve the animated image: ");
  // The first tool succeeds here, so the text comes from the second one. Its last line has no
  // newline and must still be kept.
  EXPECT_EQ(preserve_animated_image(request(ok, talking), free(std::nullopt)).error(),
            "Couldn’t preserve the animated image: first line\nsecond");
  // A tool that floods its error output before it fails says its last few lines only.
  auto flooding =
      tool("flooding", "seq -f '[gif @ 0x55d0c1a2b3c0] frame %g is damaged' 1 200000 >&2; echo 'Aborting' >&2; exit 1");
  // The address inside the brackets is dropped as well: "[gif @ 0x55d0c1a2b3c0]" is reported as
  // "[gif]".
  EXPECT_EQ(preserve_animated_image(request(flooding, ok), free(std::nullopt)).error(),
            "Couldn’t preserve the animated image: [gif] frame 200000 is damaged\nAborting");
  EXPECT_EQ(preserve_animated_image(request(ok, ok), free(kPreviewReserve - 1)).error(),
            "Not enough free disk space for a preview. Free some space, then reopen the file.");
  // Two frames of 40 × 30 pixels at 4 bytes take 9,600 bytes on top of the reserve. One byte less
  // is refused, and exactly this amount is enough.
  const std::uint64_t need = 40 * 30 * 4 * 2 + kPreviewReserve;
  EXPECT_EQ(preserve_animated_image(request(ok, ok), free(need - 1)).error(),
            "Not enough free disk space to preserve every animation frame. Free some space and try again.");
  EXPECT_TRUE(preserve_animated_image(request(ok, ok), free(need)));
  // Checked after the successful run as well as the failures, so the frames folder must be gone
  // either way.
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(AnimationRun, PreparationKeepsEveryFrameAndDelay) {
  if (run_shell("command -v ffmpeg && command -v convert && command -v img2webp").status != 0)
    GTEST_SKIP() << "ffmpeg, ImageMagick or img2webp missing";
  for (const auto* colour : {"red", "green", "blue", "white"})
    ASSERT_EQ(run_shell("convert -size 40x30 xc:" + std::string(colour) + " " + tools / colour + ".png").status, 0);
  auto anim = tools / "anim.webp";
  // The fourth frame lasts 1 ms, the shortest delay a layout can hold, to show that it survives
  // the conversion.
  ASSERT_EQ(run_shell("img2webp -loop 0 -d 100 " + tools / "red.png" + " -d 40 " + tools / "green.png" + " -d 250 " +
                      tools / "blue.png" + " -d 1 " + tools / "white.png" + " -o " + anim)
                .status,
            0);
  // The program's own lookup: the tool detection finds the system's ImageMagick and FFmpeg.
  shell::Shell shell{shell::Shell::Options{"key", "vxl://localhost", {}}};
  shell.states().manage<tool_install::ToolState>().probe = [](std::string_view tool, const std::string& program) {
    return conversion_jobs::run_tool_version_probe(tool, program);
  };
  auto services = default_animation_services(shell);
  auto prepared = animated_image_blocking(anim, "main", std::nullopt, services);
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_TRUE(*prepared);
  const std::string& apng = **prepared;
  EXPECT_EQ(std::filesystem::path(apng).parent_path(), temp.path());
  EXPECT_TRUE(std::filesystem::path(apng).filename().string().starts_with("stage-temp-"));
  // ffprobe prints one duration per frame in seconds with six decimals, so 250 ms reads 0.250000.
  auto frames = run_shell(
      "ffprobe -v error -select_streams v:0 -show_entries frame=pkt_duration_time "
      "-of csv=p=0 " +
      apng);
  ASSERT_EQ(frames.status, 0) << frames.output;
  EXPECT_EQ(frames.output, "0.100000\n0.040000\n0.250000\n0.001000\n");
  // Only the finished file may remain in the temporary folder.
  EXPECT_EQ(leftovers(), std::vector<std::string>{std::filesystem::path(apng).filename().string()});

  // A still file needs no tool and answers none; an id the window never began is refused.
  ASSERT_EQ(run_shell("cwebp -quiet " + tools / "red.png" + " -o " + tools / "still.webp").status, 0);
  AnimationServices no_tools{.find_tool = [](std::string_view) { return std::optional<std::string>{}; },
                             .free_space = services.free_space};
  // The id "x" was never begun either, yet the still file succeeds: finding that it is not
  // animated has to come before both the id check and the tool lookup.
  EXPECT_EQ(animated_image_blocking(tools / "still.webp", "main", std::string("x"), no_tools).value(), std::nullopt);
  EXPECT_EQ(animated_image_blocking(anim, "main", std::nullopt, no_tools).error(),
            "ImageMagick is needed to preserve this animated WebP");
  EXPECT_EQ(animated_image_blocking(anim, "main", std::string("never-begun"), services).error(),
            "Conversion cancelled");
  // The one entry is the file from the first preparation; the still and refused calls added
  // nothing.
  EXPECT_EQ(leftovers().size(), 1u);
}

}  // namespace
}  // namespace vxl::animated_image
