// The pixel budget at the door: the sizes crafted headers declare (a few bytes each, never a
// decodable picture), the budget's edge and sentence, FFmpeg's inputs bounded and refused before
// a run, and the pictures inside an SVG refused before the renderer decodes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "media/input_args.hpp"
#include "pixel_budget/pixel_budget.hpp"
#include "platform/base64.hpp"
#include "vector/svg_pictures.hpp"
#include "vector/svg_render.hpp"
#include "vector_fixture.hpp"

namespace vxl::pixel_budget {
namespace {

namespace fs = std::filesystem;

// The casts keep the low eight bits of each shifted value, so be32(16000) gives the bytes 00 00 3E
// 80. The helpers below build on the same idea for the other widths and for little-endian order.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string be16(std::uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string le16(std::uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
// The low half goes first, and le16 already orders the bytes within each half.
std::string le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }
std::string le24(std::uint32_t v) { return le16(v & 0xffff) + std::string(1, static_cast<char>(v >> 16)); }
std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// Only the signature and the IHDR fields, 29 bytes with no checksum and no image data. The
// explicit lengths matter: a plain literal would end at its first zero byte.
std::string png(std::uint32_t w, std::uint32_t h) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5);
}

// A JPEG whose frame header comes after `app_bytes` of APP1 segments, as a camera's metadata
// pushes it far into the file.
std::string jpeg(std::uint32_t w, std::uint32_t h, std::size_t app_bytes = 0) {
  std::string out = "\xff\xd8";
  while (app_bytes > 0) {
    // A segment's 16-bit length counts its own two bytes, so 65533 bytes of content is the most
    // that fits: 65533 + 2 = 65535. For 200,000 bytes the loop writes three full segments and one
    // of 3401.
    std::size_t part = std::min<std::size_t>(app_bytes, 65533);
    out += "\xff\xe1" + be16(static_cast<std::uint32_t>(part + 2)) + std::string(part, 'x');
    app_bytes -= part;
  }
  // The length 17 covers itself (2), the precision (1), height and width (4), the component count
  // (1) and three components of 3 bytes. JPEG stores the height before the width.
  return out + "\xff\xc2" + be16(17) + "\x08" + be16(h) + be16(w) + "\x03" + zeros(9);
}

// The RIFF size leaves out the first eight bytes of the file but counts the four of "WEBP".
std::string riff(const std::string& chunk) {
  return "RIFF" + le32(4 + static_cast<std::uint32_t>(chunk.size())) + "WEBP" + chunk;
}

// Unlike a RIFF chunk's size, a box's size includes its own 8-byte header.
std::string box(const std::string& type, const std::string& body) {
  return be32(static_cast<std::uint32_t>(8 + body.size())) + type + body;
}

// A movie whose metadata comes after a large media data box, as a camera writes it.
std::string movie(std::uint32_t w, std::uint32_t h, std::size_t media_bytes) {
  // In a video sample entry the width and height follow 24 bytes of other fields, and 50 more
  // bytes complete the fixed part.
  std::string entry = box("avc1", zeros(24) + be16(w) + be16(h) + zeros(50));
  std::string stsd = box("stsd", zeros(4) + be32(1) + entry);
  // The handler type sits eight bytes into the hdlr body; it is what tells this track from the
  // sound track below.
  std::string trak =
      box("trak", box("mdia", box("hdlr", zeros(8) + "vide" + zeros(12)) + box("minf", box("stbl", stsd))));
  std::string sound =
      box("trak", box("mdia", box("hdlr", zeros(8) + "soun" + zeros(12)) +
                                  box("minf", box("stbl", box("stsd", zeros(4) + be32(1) + box("mp4a", zeros(40)))))));
  // The sound track comes first, so a reader that simply takes the first track finds no picture
  // size.
  return box("ftyp", "isom" + zeros(4)) + box("mdat", std::string(media_bytes, 'm')) + box("moov", sound + trak);
}

std::string heif(std::uint32_t w, std::uint32_t h) {
  // The small 160 × 120 entry stands first, so taking the first size found would miss the large
  // one.
  std::string ipco =
      box("ipco", box("ispe", zeros(4) + be32(160) + be32(120)) + box("ispe", zeros(4) + be32(w) + be32(h)));
  return box("ftyp", "avif" + zeros(8)) + box("meta", zeros(4) + box("hdlr", zeros(20)) + box("iprp", ipco));
}

// An EBML element: its ID's bytes, an 8-byte size (or the unknown size), its body.
std::string ebml(const std::string& id, const std::string& body, bool unknown_size = false) {
  // The leading 01 marks a size field of eight bytes, leaving seven for the value, hence shifts
  // from 48 down to 0. Setting those seven bytes to FF is EBML's way of saying the size is
  // unknown.
  std::string size = "\x01";
  for (int shift = 48; shift >= 0; shift -= 8)
    size += unknown_size ? '\xff' : static_cast<char>(static_cast<std::uint64_t>(body.size()) >> shift);
  return id + size + body;
}
// Writes the value big-endian in exactly `bytes` bytes, so a test can choose a field wider than
// the number needs or wide enough for 1 << 40.
std::string ebml_uint(const std::string& id, std::uint64_t value, int bytes) {
  std::string body;
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) body += static_cast<char>(value >> shift);
  return ebml(id, body);
}

// A Matroska file with a sound track and a video track of w × h; `tracks_after_media` puts the
// tracks behind a cluster.
std::string matroska(std::uint64_t w, std::uint64_t h, bool tracks_after_media = false, int width_bytes = 2) {
  // Track type 1 is video and 2 is audio. The audio entry goes first below, so the reader has to
  // get past a track without a picture size.
  auto entry = [](const std::string& type, const std::string& more) {
    return ebml("\xae", ebml_uint("\x83", type == "video" ? 1 : 2, 1) + more);
  };
  std::string tracks =
      ebml("\x16\x54\xae\x6b",
           entry("audio", ebml("\xe1", ebml_uint("\x9f", 2, 1))) +
               entry("video", ebml("\xe0", ebml_uint("\xb0", w, width_bytes) + ebml_uint("\xba", h, 2))));
  std::string info = ebml("\x15\x49\xa9\x66", ebml_uint("\x2a\xd7\xb1", 1'000'000, 3));
  std::string cluster = ebml("\x1f\x43\xb6\x75", ebml_uint("\xe7", 0, 1) + ebml("\xa3", zeros(64)));
  std::string body = info + (tracks_after_media ? cluster + tracks : tracks + cluster);
  // The outer element has an unknown size, as in a live recording, so a reader cannot rely on its
  // length and has to walk the elements inside.
  return ebml("\x1a\x45\xdf\xa3", ebml("\x42\x82", "webm")) + ebml("\x18\x53\x80\x67", body, true);
}

// RIFF chunks start on even offsets: an odd body is followed by one zero byte that the stored size
// does not count.
std::string chunk(const std::string& id, const std::string& body) {
  return id + le32(static_cast<std::uint32_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
std::string list(const std::string& kind, const std::string& body) { return chunk("LIST", kind + body); }

// An AVI whose main header says main_w × main_h and whose one video stream's format says w × h
// (a negative h stores the rows from the top).
std::string avi(std::uint32_t main_w, std::uint32_t main_h, std::uint32_t w, std::int32_t h) {
  // The picture size lies 32 bytes into the main header's 56. The test gives it other values than
  // the stream format, so the result shows which of the two was used.
  std::string avih = chunk("avih", zeros(32) + le32(main_w) + le32(main_h) + zeros(16));
  std::string audio = list("strl", chunk("strh", "auds" + zeros(52)) + chunk("strf", le16(1) + zeros(16)));
  // The stream header is padded to 56 bytes, and the format is a 40-byte bitmap header with width
  // and height right after its own size. The signed height is stored as its 32-bit two's
  // complement pattern.
  std::string video =
      list("strl", chunk("strh", std::string("vids") + "MJPG" + zeros(48)) +
                       chunk("strf", le32(40) + le32(w) + le32(static_cast<std::uint32_t>(h)) + zeros(28)));
  std::string body = "AVI " + list("hdrl", avih + audio + video) + list("movi", chunk("00dc", zeros(10)));
  return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// The span only borrows the string's bytes, which outlive the call.
std::optional<PictureSize> of(const std::string& bytes) {
  return picture_size(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(PictureSize, HeadersDeclareTheirSize) {
  // The directory starts at byte 8 and holds tag 256 (width) and tag 257 (height). Type 4 is a
  // 32-bit LONG and type 3 a 16-bit SHORT, which needs two bytes of padding to fill its four-byte
  // value field.
  const std::string tiff_le = std::string("II*\0", 4) + le32(8) + le16(2) + le16(256) + le16(4) + le32(1) +
                              le32(16000) + le16(257) + le16(3) + le32(1) + le16(9000) + zeros(2) + zeros(4);
  const std::string tiff_be = std::string("MM\0*", 4) + be32(8) + be16(2) + be16(256) + be16(3) + be32(1) + be16(300) +
                              zeros(2) + be16(257) + be16(4) + be32(1) + be32(200) + zeros(4);
  // The 6-byte header and two 16-byte entries make 38 bytes, so both entries point at the PNG
  // placed right behind them. The first entry claims 16 × 16, while the PNG's own header says
  // 20000 × 20000.
  const std::string icon_png = std::string("\0\0\1\0", 4) + le16(2) + std::string("\x10\x10", 2) + zeros(10) +
                               le32(38) + zeros(4) + zeros(8) + le32(38) + png(20000, 20000);
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<PictureSize> size;
  };
  // Several formats don't store the plain number: extended and lossless WebP keep the size minus
  // one, so 15999 means 16000 and the 14-bit maximum 16383 means 16384. PSD puts the height first.
  // In the Matroska file the tracks begin at byte 64, so a cut at 70 leaves their id and only part
  // of their size field.
  const Case cases[] = {
      {"PNG", png(16000, 16000), PictureSize{16000, 16000}},
      {"JPEG, frame header in the head", jpeg(16000, 16000), PictureSize{16000, 16000}},
      {"JPEG, frame header after 200 KB of metadata", jpeg(12000, 6000, 200'000), PictureSize{12000, 6000}},
      {"JPEG ending before a frame header", "\xff\xd8\xff\xe1" + be16(40) + "short", std::nullopt},
      {"GIF", "GIF89a" + le16(65535) + le16(65535) + zeros(3), PictureSize{65535, 65535}},
      {"WebP extended", riff("VP8X" + le32(10) + zeros(4) + le24(15999) + le24(15999)), PictureSize{16000, 16000}},
      {"WebP lossless", riff("VP8L" + le32(5) + "\x2f" + le32((16383u) | (16383u << 14))), PictureSize{16384, 16384}},
      {"WebP lossy", riff("VP8 " + le32(10) + zeros(3) + "\x9d\x01\x2a" + le16(16000) + le16(16000)),
       PictureSize{16000, 16000}},
      {"BMP stored from the top", "BM" + zeros(12) + le32(40) + le32(20000) + le32(static_cast<std::uint32_t>(-6000)),
       PictureSize{20000, 6000}},
      {"TIFF, little-endian LONG and SHORT", tiff_le, PictureSize{16000, 9000}},
      {"TIFF, big-endian", tiff_be, PictureSize{300, 200}},
      {"icon with a PNG entry", icon_png, PictureSize{20000, 20000}},
      {"PSD", "8BPS" + be16(1) + zeros(8) + be32(30000) + be32(40000), PictureSize{40000, 30000}},
      {"QOI", "qoif" + be32(12000) + be32(12000) + zeros(4), PictureSize{12000, 12000}},
      {"AVIF, the larger of its items", heif(16000, 16000), PictureSize{16000, 16000}},
      {"WebM, the video track", matroska(16000, 16000), PictureSize{16000, 16000}},
      {"Matroska, tracks behind the media are not looked for", matroska(16000, 16000, true), std::nullopt},
      {"Matroska, a width past 32 bits", matroska(1ull << 40, 16000, false, 8), std::nullopt},
      {"Matroska cut inside its tracks", matroska(16000, 16000).substr(0, 70), std::nullopt},
      {"AVI, the video stream's format", avi(320, 240, 16000, -16000), PictureSize{16000, 16000}},
      {"AVI, the main header without a stream format", avi(20000, 9000, 0, 0), PictureSize{20000, 9000}},
      {"PNG of zero width", png(0, 10), std::nullopt},
      {"text", "just some words", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(of(c.bytes), c.size) << c.what;
}

TEST(PictureSize, AFileIsReadInPiecesWhereTheSizeSits) {
  vxl::vector::test::Scratch dir;
  // The movie's sample entries lie behind 3 MB of media data, past any head read.
  auto clip = dir.write("clip.mp4", movie(8192, 8192, 3'000'000));
  EXPECT_EQ(picture_size_of_file(clip), (PictureSize{8192, 8192}));
  EXPECT_EQ(picture_size_of_file(dir.write("photo.jpg", jpeg(4000, 3000, 300'000))), (PictureSize{4000, 3000}));
  EXPECT_EQ(picture_size_of_file(dir / "missing.png"), std::nullopt);
  // A folder can be opened but is no picture, so it must answer "no size" like the missing file
  // above.
  EXPECT_EQ(picture_size_of_file(dir.path()), std::nullopt);
}

TEST(PixelBudget, TheEdgeAndTheSentence) {
  // The limit itself is allowed: 10000 × 10000 is exactly 100,000,000, and one more column makes
  // 100,010,000. The largest case, 65535 × 65535, is 4,294,836,225, more than a signed 32-bit
  // product can hold.
  EXPECT_FALSE(over_budget({10000, 10000}));
  EXPECT_TRUE(over_budget({10001, 10000}));
  EXPECT_FALSE(over_budget({12000, 6000}));
  EXPECT_TRUE(over_budget({65535, 65535}));
  // Whole megapixels are shown without decimals. The next case has 100.01 megapixels, which is
  // rounded up to 100.1 because rounding to nearest would print the limit itself.
  EXPECT_EQ(over_budget_sentence("bomb.png", {16000, 16000}),
            "bomb.png is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels.");
  // Just over the limit never reads as the limit.
  EXPECT_EQ(over_budget_sentence("page.svg", {10001, 10000}, Where::Inside),
            "A picture in page.svg is 10001 × 10000 pixels (100.1 megapixels); the limit is 100 megapixels.");
}

TEST(FfmpegInputs, TheSizeInFfmpegsRefusalIsRead) {
  // The size has to be found in the middle of a log, behind FFmpeg's prefixes and with another
  // line after it.
  EXPECT_EQ(ffmpeg_refused_size("[png @ 0x5] [IMGUTILS @ 0x7f] Picture size 16000x16000 exceeds specified max pixel "
                                "count 100000000, see the documentation\nError while decoding stream #0:0"),
            (PictureSize{16000, 16000}));
  // No size is read from an empty text, a missing height, a different complaint about the size, or
  // a width that doesn't fit in 32 bits.
  for (const char* text : {"", "Picture size 16000x exceeds specified max pixel count", "Picture size 0x10 is invalid",
                           "Picture size 99999999999x2 exceeds specified max pixel count 5"})
    EXPECT_EQ(ffmpeg_refused_size(text), std::nullopt) << text;
}

TEST(FfmpegInputs, EveryInputIsBoundedAndABombIsRefusedBeforeARun) {
  vxl::vector::test::Scratch dir;
  auto small = dir.write("small.png", png(640, 480));
  auto bomb = dir.write("bomb.png", png(16000, 16000));
  // FFmpeg options apply to the next file named, so each -i needs a limit of its own in front. The
  // caller's -max_pixels 5 follows the last input and belongs to out.gif, so it stays. No
  // palette.png was written here, and an input without a readable size is bounded, not refused.
  auto bounded = media::bound_ffmpeg_inputs({"-y", "-i", small, "-i", "palette.png", "-max_pixels", "5", "out.gif"});
  ASSERT_TRUE(bounded) << bounded.error();
  EXPECT_EQ(*bounded, (std::vector<std::string>{"-y", "-max_pixels", "100000000", "-i", small, "-max_pixels",
                                                "100000000", "-i", "palette.png", "-max_pixels", "5", "out.gif"}));
  // A limit of the caller's own for one input is kept, not doubled.
  auto own = media::bound_ffmpeg_inputs({"-max_pixels", "1000", "-i", small, "out.png"});
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, (std::vector<std::string>{"-max_pixels", "1000", "-i", small, "out.png"}));
  // The oversized file is second, so a harmless first input must not end the check. The sentence
  // names the file without its folder.
  auto refused = media::bound_ffmpeg_inputs({"-i", small, "-i", bomb, "out.jpg"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "bomb.png is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels.");
}

TEST(SvgPictures, APictureInsideOverTheBudgetIsRefusedBeforeRendering) {
  vxl::vector::test::Scratch dir;
  dir.write("big.png", png(20000, 20000));
  dir.write("fine.png", png(800, 600));
  // The line break and spaces inside the data URL are deliberate: Base64 in an SVG may be wrapped,
  // and the size check must read past that.
  const auto data = [](const std::string& bytes) {
    return "<image width=\"10\" height=\"10\" href=\"data:image/png;base64,\n  " + platform::base64_encode(bytes) +
           "\"/>";
  };
  const std::string open =
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10">)";
  const std::string sentence =
      "A picture in page.svg is 20000 × 20000 pixels (400 megapixels); the limit is 100 megapixels.";
  struct Case {
    const char* what;
    std::string body;
    bool refused;
  };
  // The refused cases all declare 20000 × 20000, so one sentence fits them whether the picture is
  // embedded or linked. The accepted 12000 × 6000 picture is 72 megapixels.
  const Case cases[] = {
      {"a data: PNG", data(png(20000, 20000)), true},
      {"a data: JPEG behind its metadata", data(jpeg(20000, 20000, 100'000)), true},
      {"a linked file beside the document", R"(<image xlink:href='big.png'/>)", true},
      {"pictures within the budget", data(png(12000, 6000)) + R"(<image href="fine.png"/>)", false},
      {"a file that is not there", R"(<image href="gone.png"/>)", false},
  };
  for (const auto& c : cases) {
    // The renderer gets the text and also the document's path, whose folder is where the linked
    // big.png and fine.png were written and whose name appears in the sentence.
    auto svg = dir.write("page.svg", open + c.body + "</svg>");
    auto rendered = vxl::vector::render_svg_document(open + c.body + "</svg>", svg);
    if (c.refused) {
      ASSERT_FALSE(rendered) << c.what;
      EXPECT_EQ(rendered.error(), sentence) << c.what;
    } else {
      // These PNGs are bare headers that cannot be decoded, and gone.png does not exist, yet the
      // document must still render: only the budget leads to a refusal here.
      EXPECT_TRUE(rendered) << c.what << ": " << rendered.error();
    }
  }
}

}  // namespace
}  // namespace vxl::pixel_budget
