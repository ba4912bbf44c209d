// The vector conversions on real files: the conversion table, SVG rendering (sizes, the pixel
// limit, transparency, references, agreement with rsvg-convert), SVGZ, tracing (working
// raster, viewport restore, temporary files) and how close a traced picture renders back.
#include <gtest/gtest.h>
#include <zlib.h>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "vector/svg_source.hpp"
#include "vector/tracer.hpp"
#include "vector/vector_conversion.hpp"
#include "vector_fixture.hpp"

namespace vxl::vector {
namespace {

namespace fs = std::filesystem;
using test::Scratch;
using test::slurp;

// The first rectangle covers the whole canvas with an opaque colour, so JPEG output, which has no
// alpha, can be compared with PNG without the flattening on white playing a part.
const char* kShapes = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80">
  <rect width="120" height="80" fill="#f4f0e0"/>
  <circle cx="40" cy="40" r="28" fill="#c03030"/>
  <rect x="75" y="12" width="35" height="56" fill="#2050c0" transform="rotate(12 92 40)"/>
  <path d="M10 75 Q60 50 110 75" stroke="#208040" stroke-width="4" fill="none"/>
</svg>)svg";

// The sizes go in as written, so callers can pass units such as "1in". There is no viewBox, which
// leaves width and height as the sole source of the raster size.
std::string svg_of_size(const std::string& w, const std::string& h) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\"/>";
}

// A failed ASSERT leaves only this helper, not the test that called it, so the test goes on and
// fails again where it needs the file.
void save_png(const Image& image, const std::string& path) { ASSERT_TRUE(write_png_file(image, path)); }

// Pixels lie row by row, four bytes each: in a 60 pixel wide image (5, 20) starts at byte (20 * 60
// + 5) * 4 = 4820. The coordinates are not checked and must lie inside the image.
std::array<std::uint8_t, 4> pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  std::array<std::uint8_t, 4> p{};
  std::copy_n(image.rgba.begin() + (std::size_t{y} * image.width + x) * 4, 4, p.begin());
  return p;
}

// Counts entries directly inside the folder whose names start with the prefix of the tracer's
// working files. Callers give a folder of their own, so that files left by other runs do not
// count.
std::size_t vectorize_leftovers(const std::string& folder) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("vectorize-")) ++n;
  }
  return n;
}

TEST(VectorConversion, TheTablePicksTheConversionOrRefusesThePair) {
  Scratch dir;
  auto svg = dir.write("drawing.svg", kShapes);
  struct Case {
    std::string input, format, message;
  };
  // Apart from the drawing, none of these inputs exists, so the refusals must come from the names
  // alone, before anything is opened. Extensions are compared in lower case, a leading dot as in
  // ".svg" makes a hidden name and not an extension, and an extension that is not valid UTF-8
  // counts as none.
  const std::vector<Case> cases = {
      {dir / "image.gif", "svg", "Unsupported vector conversion: gif to svg"},
      {svg, "pdf", "Unsupported vector conversion: svg to pdf"},
      {dir / "photo.PNG", "PDF", "Unsupported vector conversion: png to pdf"},
      {dir / "noextension", "svg", "Could not determine file extension for " + (dir / "noextension")},
      {dir / ".svg", "png", "Could not determine file extension for " + (dir / ".svg")},
      {dir / "bad\xff.sv\xff", "png", "Could not determine file extension for " + (dir / "bad\xff.sv\xff")},
  };
  for (const auto& c : cases) {
    auto done = run_vector_conversion(c.input, dir / "out", c.format, std::nullopt);
    ASSERT_FALSE(done) << c.input;
    EXPECT_EQ(done.error(), c.message);
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(VectorConversion, SvgCopiesAndSvgzRoundTrips) {
  Scratch dir;
  auto svg = dir.write("a.svg", kShapes);
  ASSERT_TRUE(run_vector_conversion(svg, dir / "copy.svg", "svg", std::nullopt));
  EXPECT_EQ(slurp(dir / "copy.svg"), kShapes);
  ASSERT_TRUE(run_vector_conversion(svg, dir / "a.svgz", "SVGZ", std::nullopt));
  auto gz = slurp(dir / "a.svgz");
  ASSERT_GE(gz.size(), 10u);
  // The gzip magic bytes 1F 8B, then 8 for the deflate method. The five bytes after them are the
  // flags and the four-byte time.
  EXPECT_EQ(gz.substr(0, 3), std::string("\x1f\x8b\x08"));
  EXPECT_EQ(gz.substr(3, 5), std::string(5, '\0'));  // no name or comment, time 0
  ASSERT_TRUE(run_vector_conversion(dir / "a.svgz", dir / "back.svg", "svg", std::nullopt));
  EXPECT_EQ(slurp(dir / "back.svg"), kShapes);
  // Going from svgz to svgz must give the same bytes again. A stored time or file name would make
  // the output depend on when and where it was written.
  ASSERT_TRUE(run_vector_conversion(dir / "a.svgz", dir / "again.svgz", "svgz", std::nullopt));
  EXPECT_EQ(slurp(dir / "again.svgz"), gz);
}

TEST(VectorConversion, DamagedSourcesAnswerTheirSentences) {
  Scratch dir;
  auto not_gzip = dir.write("plain.svgz", kShapes);
  auto not_svg = dir.write("text.svg", "hello, not a drawing");
  // Forty bytes keep the ten-byte gzip header whole and end inside the compressed data, so this
  // case fails while inflating and not at the header as plain.svgz does.
  auto truncated = dir.write("cut.svgz", (*gzip_svg(kShapes)).substr(0, 40));
  struct Case {
    std::string input, starts;
  };
  const std::vector<Case> cases = {
      {not_gzip, "Failed to decompress SVGZ file " + not_gzip + ": "},
      {truncated, "Failed to decompress SVGZ file " + truncated + ": "},
      {not_svg, "Failed to parse SVG " + not_svg + ": "},
      {dir / "missing.svg", "Failed to read SVG file " + (dir / "missing.svg") + ": No such file or directory"},
      {dir / "missing.svgz", "Failed to open SVGZ file " + (dir / "missing.svgz") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    auto done = run_vector_conversion(c.input, dir / "out.png", "png", std::nullopt);
    ASSERT_FALSE(done) << c.input;
    // Only the start is compared for the damaged files, since the rest is the detail reported by
    // the decompressor or the parser. Reading and opening have different sentences for svg and
    // svgz.
    EXPECT_TRUE(done.error().starts_with(c.starts)) << done.error();
    EXPECT_FALSE(fs::exists(dir / "out.png"));
  }
}

TEST(VectorConversion, AnSvgzBombStopsAtTheCap) {
  Scratch dir;
  // 257 MiB of spaces inside a gzip stream of a few hundred kilobytes, made piece by piece.
  std::string bomb(8u << 20, '\0');
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own, as an svgz
  // file needs.
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string spaces(1u << 20, ' ');
  z.next_out = reinterpret_cast<Bytef*>(bomb.data());
  z.avail_out = static_cast<uInt>(bomb.size());
  // The limit shifted right by 20 is 256, and the loop includes that value, so it runs 257 times
  // at 1 MiB each: one piece past the cap.
  for (int i = 0; i <= static_cast<int>(kSvgzDecompressedLimit >> 20); ++i) {
    z.next_in = reinterpret_cast<Bytef*>(spaces.data());
    z.avail_in = static_cast<uInt>(spaces.size());
    // Only the last piece is sent with Z_FINISH. It returns Z_STREAM_END in a single call only
    // while the output still fits, so this check also proves that the 8 MiB buffer was large
    // enough.
    ASSERT_EQ(deflate(&z, i == static_cast<int>(kSvgzDecompressedLimit >> 20) ? Z_FINISH : Z_NO_FLUSH),
              i == static_cast<int>(kSvgzDecompressedLimit >> 20) ? Z_STREAM_END : Z_OK);
  }
  // Cuts the buffer down to the bytes deflate produced; the zeros left behind them would otherwise
  // follow the stream into the file.
  bomb.resize(z.total_out);
  deflateEnd(&z);
  auto path = dir.write("bomb.svgz", bomb);
  auto done = run_vector_conversion(path, dir / "out.png", "png", std::nullopt);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            "Failed to decompress SVGZ file " + path + ": the decompressed document is larger than 256 MiB");
}

TEST(VectorRendering, RasterSizeFollowsTheDocument) {
  Scratch dir;
  struct Case {
    std::string width, height;
    std::uint32_t w, h;
  };
  // Units count at 96 pixels to the inch, so 1in, 2.54cm, 25.4mm and 72pt all come to 96.
  // Fractions go up in these cases, 10.5 to 11 and 0.4 to 1, so a very thin drawing still gets a
  // pixel.
  const std::vector<Case> cases = {
      {"10.5", "3", 11, 3},
      {"0.4", "2", 1, 2},
      {"1in", "2.54cm", 96, 96},
      {"25.4mm", "72pt", 96, 96},
  };
  for (const auto& c : cases) {
    auto path = dir.write("s.svg", svg_of_size(c.width, c.height));
    ASSERT_TRUE(run_vector_conversion(path, dir / "s.png", "png", std::nullopt));
    auto size = read_image_size(dir / "s.png", "png");
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (ImageSize{c.w, c.h})) << c.width << " x " << c.height;
  }
  // No size stated: the viewBox's, else 100 × 100.
  auto boxed = dir.write("b.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 20"/>)");
  ASSERT_TRUE(run_vector_conversion(boxed, dir / "b.png", "png", std::nullopt));
  EXPECT_EQ(*read_image_size(dir / "b.png", "png"), (ImageSize{30, 20}));
  auto bare = dir.write("n.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)");
  ASSERT_TRUE(run_vector_conversion(bare, dir / "n.png", "png", std::nullopt));
  EXPECT_EQ(*read_image_size(dir / "n.png", "png"), (ImageSize{100, 100}));
}

TEST(VectorRendering, TooLargeDocumentsFailBeforeAnyOutput) {
  Scratch dir;
  // 10001 × 10000 is 100,010,000 pixels, which must already be over the limit. The sentence
  // repeats the size so that the user can see what to reduce.
  auto path = dir.write("big.svg", svg_of_size("10001", "10000"));
  auto done = run_vector_conversion(path, dir / "big.png", "png", std::nullopt);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "SVG output is too large (10001x10000). Resize the SVG before converting.");
  EXPECT_FALSE(fs::exists(dir / "big.png"));
  // A hostile canvas far beyond any allocation.
  auto huge = dir.write("huge.svg", svg_of_size("100000", "100000"));
  EXPECT_EQ(run_vector_conversion(huge, dir / "h.png", "png", std::nullopt).error(),
            "SVG output is too large (100000x100000). Resize the SVG before converting.");
}

TEST(VectorRendering, TransparencyIsKeptOrFlattenedOnWhite) {
  // Half-transparent red keeps 255 and lifts its zeros to 255 * 127 / 255 = 127. A fully
  // transparent pixel turns white whatever colour it holds, and an opaque one stays as it is. The
  // lone 7 at the end is no whole pixel and is dropped, so 13 bytes in give 9 out.
  EXPECT_EQ(flatten_rgba_on_white(std::vector<std::uint8_t>{255, 0, 0, 128, 9, 9, 9, 0, 1, 2, 3, 255, 7}),
            (std::vector<std::uint8_t>{255, 127, 127, 255, 255, 255, 1, 2, 3}));
  Scratch dir;
  // Red at half opacity covers the left ten columns and nothing is drawn on the right ten, so one
  // picture holds both kinds of transparency.
  auto path = dir.write("t.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">
    <rect width="10" height="10" fill="#ff0000" fill-opacity="0.5"/></svg>)");
  for (std::string format : {"png", "webp"}) {
    ASSERT_TRUE(run_vector_conversion(path, dir / ("t." + format), format, std::nullopt));
    auto image = decode_image(dir / ("t." + format), format);
    ASSERT_TRUE(image) << image.error();
    // Red must read 255, not 128: the renderer's premultiplied colours have to be divided by alpha
    // again before they are stored.
    auto half = pixel(*image, 5, 5);
    EXPECT_EQ(half[0], 255);
    EXPECT_NEAR(half[3], 128, 1);
    EXPECT_EQ(pixel(*image, 15, 5)[3], 0) << format;
  }
  ASSERT_TRUE(run_vector_conversion(path, dir / "t.jpg", "jpeg", std::nullopt));
  auto jpeg = decode_image(dir / "t.jpg", "jpg");
  ASSERT_TRUE(jpeg);
  // Columns 3 and 16 lie in other 8-pixel blocks than the edge at column 10, so the brightness
  // errors JPEG makes around that edge do not reach the samples. The small tolerances cover the
  // remaining loss.
  auto half = pixel(*jpeg, 3, 5), clear = pixel(*jpeg, 16, 5);
  EXPECT_NEAR(half[0], 255, 4);
  EXPECT_NEAR(half[1], 127, 4);
  EXPECT_NEAR(half[2], 127, 4);
  EXPECT_GE(clear[0], 250);
  EXPECT_GE(clear[1], 250);
}

TEST(VectorRendering, OnlyImagesInsideTheDocumentsFolderAreLoaded) {
  Scratch dir, elsewhere;
  fs::create_directories(dir / "art");
  auto red = test::filled(4, 4, [](auto, auto) { return std::array<std::uint8_t, 4>{255, 0, 0, 255}; });
  save_png(red, dir / "art/dot.png");
  save_png(red, elsewhere / "dot.png");
  // The three images stand side by side, ten pixels wide each: one inside the folder, one by file
  // URL outside it, one over HTTP.
  auto svg = dir.write(
      "page.svg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="30" height="10">
    <image x="0" y="0" width="10" height="10" xlink:href="art/dot.png"/>
    <image x="10" y="0" width="10" height="10" xlink:href="file://)" +
          elsewhere.path() + R"(/dot.png"/>
    <image x="20" y="0" width="10" height="10" xlink:href="http://127.0.0.1:9/dot.png"/></svg>)");
  // A reference that is refused does not fail the conversion; its place simply stays empty.
  ASSERT_TRUE(run_vector_conversion(svg, dir / "page.png", "png", std::nullopt));
  auto image = decode_image(dir / "page.png", "png");
  ASSERT_TRUE(image);
  EXPECT_EQ(pixel(*image, 5, 5), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // The outside file is the same opaque red picture, so alpha 0 here means that it was not loaded.
  // An image that did load would show 255.
  EXPECT_EQ(pixel(*image, 15, 5)[3], 0);
  EXPECT_EQ(pixel(*image, 25, 5)[3], 0);
}

// Against Debian's rsvg-convert at the same size: the same renderer, so at most one step of
// rounding per channel (straightening premultiplied pixels) may differ.
TEST(VectorRendering, AgreesWithRsvgConvert) {
  if (!fs::exists("/usr/bin/rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed";
  Scratch dir;
  auto svg = dir.write("shapes.svg", kShapes);
  // The compressed copy holds the same drawing, so one reference picture serves both sources and
  // any difference would come from unpacking.
  ASSERT_TRUE(write_svgz(kShapes, dir / "shapes.svgz"));
  ASSERT_EQ(std::system(("rsvg-convert -o " + (dir / "ref.png") + " " + svg).c_str()), 0);
  auto reference = decode_image(dir / "ref.png", "png");
  ASSERT_TRUE(reference);
  for (std::string source : {"shapes.svg", "shapes.svgz"}) {
    for (std::string format : {"png", "webp", "jpg"}) {
      auto out = dir / ("out." + format);
      ASSERT_TRUE(run_vector_conversion(dir / source, out, format, std::nullopt)) << source << " " << format;
      auto ours = decode_image(out, format);
      ASSERT_TRUE(ours);
      // The sizes must agree before the bytes are compared, because the loop below walks both
      // buffers with one index.
      ASSERT_EQ(ours->width, reference->width);
      ASSERT_EQ(ours->height, reference->height);
      if (format == "jpg") {
        // Lossy at quality 92: close, not equal.
        EXPECT_GT(test::psnr_on_white(*ours, *reference), 38.0) << source;
        continue;
      }
      // Keeps the largest difference over the whole picture, so a mismatch is reported once and
      // not for up to 120 * 80 * 4 = 38,400 bytes.
      int worst = 0;
      for (std::size_t i = 0; i < ours->rgba.size(); ++i) {
        worst = std::max(worst, std::abs(int(ours->rgba[i]) - int(reference->rgba[i])));
      }
      EXPECT_LE(worst, 1) << source << " " << format;
    }
  }
}

TEST(VectorTracing, BadOptionsFailBeforeTheSourceIsOpened) {
  Scratch dir;
  // Two things are wrong here, the option and the missing file. The answer names the option, which
  // fixes the order: options are parsed first, then the source is inspected. The next call drops
  // the option and gets the file's error.
  auto done = run_vector_conversion(dir / "missing.png", dir / "o.svg", "svg",
                                    std::vector<std::string>{"vectorize_mode=curvy"});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Unknown Vectorizer curve mode: curvy");
  auto missing = run_vector_conversion(dir / "missing.png", dir / "o.svg", "svg", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Could not inspect vector input " + (dir / "missing.png") + ": No such file or directory (os error 2)");
  // The file exists but does not hold what its extension says, and that is reported at the same
  // inspection step as a missing file.
  auto junk = dir.write("junk.jpg", "not a jpeg");
  EXPECT_TRUE(run_vector_conversion(junk, dir / "o.svg", "svg", std::nullopt)
                  .error()
                  .starts_with("Could not inspect vector input " + junk + ": "));
  EXPECT_FALSE(fs::exists(dir / "o.svg"));
}

// Gives the root tag from "<svg " up to but not including its ">", passing over an XML declaration
// in front. The text must contain a root: with none found, substr throws. Searching this piece
// alone keeps attributes of inner elements from matching.
std::string root_tag(const std::string& svg) {
  auto at = svg.find("<svg ");
  return svg.substr(at, svg.find('>', at) - at);
}

TEST(VectorTracing, LargeAndWebpSourcesGoThroughAWorkingRaster) {
  Scratch dir, temp;
  // Working files go to the test's own temporary folder, where vectorize_leftovers can count them
  // after each conversion.
  test::TempFolderScope scope(temp.path());
  // Two flat shades keep tracing quick even at 4000 × 3000; these cases are about sizes, not
  // shapes.
  auto stripes = [](std::uint32_t w, std::uint32_t h) {
    return test::filled(w, h, [w](std::uint32_t x, std::uint32_t) {
      return x < w / 2 ? std::array<std::uint8_t, 4>{20, 20, 20, 255} : std::array<std::uint8_t, 4>{240, 240, 240, 255};
    });
  };
  save_png(stripes(1600, 1600), dir / "square.png");
  // One pixel over 1600 on the long side is enough to need a smaller raster. The height becomes 10
  // * 1600 / 1601, about 9.99, which rounds back to 10.
  save_png(stripes(1601, 10), dir / "wide.png");
  {
    // The block ends before the conversions start, so the file is closed and its buffered bytes
    // are on disk by the time it is read. The WebP block below relies on the same thing.
    auto big = stripes(4000, 3000);
    auto rgb = flatten_rgba_on_white(big.rgba);
    std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen((dir / "big.jpg").c_str(), "wb"), std::fclose);
    ASSERT_TRUE(encode_jpeg_rgb(rgb, 4000, 3000, 80, f.get()));
  }
  {
    auto small = stripes(800, 600);
    std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen((dir / "pic.webp").c_str(), "wb"), std::fclose);
    ASSERT_TRUE(encode_webp_lossless(small, f.get()));
  }
  struct Case {
    std::string source, root;
  };
  // A shrunk source keeps its own size as width and height and gets the working size as viewBox:
  // 4000 × 3000 times 0.4 is 1600 × 1200. Where "xmlns" follows the height directly no viewBox was
  // added, as with 1600 × 1600, which just fits, and the WebP, whose working raster has the
  // source's size.
  const std::vector<Case> cases = {
      {"square.png", "width=\"1600\" height=\"1600\" xmlns"},
      {"wide.png", "width=\"1601\" height=\"10\" viewBox=\"0 0 1600 10\" preserveAspectRatio=\"none\""},
      {"big.jpg", "width=\"4000\" height=\"3000\" viewBox=\"0 0 1600 1200\" preserveAspectRatio=\"none\""},
      {"pic.webp", "width=\"800\" height=\"600\" xmlns"},
  };
  for (const auto& c : cases) {
    // The output's own extension says nothing: SVG text lands in result.png.
    ASSERT_TRUE(run_vector_conversion(dir / c.source, dir / "result.png", "SVG", std::nullopt)) << c.source;
    auto svg = slurp(dir / "result.png");
    EXPECT_NE(root_tag(svg).find(c.root), std::string::npos) << c.source << ": " << root_tag(svg);
    // Checked inside the loop, so a leftover is blamed on the source that caused it.
    EXPECT_EQ(vectorize_leftovers(temp.path()), 0u);
  }
}

// A JPEG whose EXIF block says how it is stored: APP1 with a one-entry IFD0 after the SOI marker,
// the orientation held as the TIFF type given (3, SHORT, as meant; 1 BYTE, 4 LONG, 9 SLONG...).
std::string with_orientation(const std::string& jpeg, int orientation, bool big_endian, int type = 3) {
  // A TIFF header: the byte order, the number 42 and the offset 8, where the first directory
  // starts right behind it. The lengths are given because the literals contain zero bytes, at
  // which a plain C string would end.
  std::string tiff = big_endian ? std::string("MM\0\x2a\0\0\0\x08", 8) : std::string("II\x2a\0\x08\0\0\0", 8);
  auto u16 = [&](int v) {
    return big_endian ? std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}
                      : std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  };
  // Writes the upper half as zero, so it serves only values below 65536, which covers the counts,
  // offsets and orientations used here.
  auto u32 = [&](int v) { return big_endian ? u16(0) + u16(v) : u16(v) + u16(0); };
  // The value field is four bytes wide and shorter types sit at its start. Orientation 6 in
  // big-endian order is 00 06 00 00 as a SHORT but 00 00 00 06 as a LONG, so a reader that ignores
  // the type would get 0 from one of them.
  std::string value = type == 4 || type == 9   ? u32(orientation)
                      : type == 1 || type == 6 ? std::string{static_cast<char>(orientation), 0, 0, 0}
                                               : u16(orientation) + u16(0);
  // One entry in the directory: tag 0x0112, the type, a count of one and the value. The final zero
  // says that no further directory follows.
  tiff += u16(1) + u16(0x0112) + u16(type) + u32(1) + value + u32(0);
  std::string payload = std::string("Exif\0\0", 6) + tiff;
  // The length counts its own two bytes but not the marker: 6 for the Exif name, 8 for the header
  // and 18 for the directory make 32, so 34 is written.
  auto length = static_cast<int>(payload.size()) + 2;  // segment lengths are big-endian
  // The segment goes between the two-byte start marker and the rest, so the picture data stays as
  // it was.
  return jpeg.substr(0, 2) + "\xff\xe1" + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + payload +
         jpeg.substr(2);
}

TEST(VectorTracing, ATurnedJpegIsReadAndTracedUpright) {
  Scratch dir, temp;
  test::TempFolderScope scope(temp.path());
  // 60 × 40, dark on the left third: stored on its side.
  auto image = test::filled(60, 40, [](std::uint32_t x, std::uint32_t) {
    return x < 20 ? std::array<std::uint8_t, 4>{10, 10, 10, 255} : std::array<std::uint8_t, 4>{250, 250, 250, 255};
  });
  {
    auto rgb = flatten_rgba_on_white(image.rgba);
    std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen((dir / "plain.jpg").c_str(), "wb"), std::fclose);
    ASSERT_TRUE(encode_jpeg_rgb(rgb, 60, 40, 95, f.get()));
  }
  auto plain = slurp(dir / "plain.jpg");
  struct Case {
    int orientation;
    bool big_endian;
    int type;
    std::uint32_t width, height;
    std::uint32_t dark_x, dark_y;  // a pixel of the dark band once upright
  };
  // Orientation 3 is a half turn and moves the dark left band to the right. 6 turns clockwise and
  // brings it to the top; 8 turns the other way and brings it to the bottom. The last two also
  // swap the sides, 60 × 40 becoming 40 × 60. Byte order and tag type must make no difference.
  const std::vector<Case> cases = {
      {1, false, 3, 60, 40, 5, 20},
      {3, true, 3, 60, 40, 55, 20},
      {6, false, 3, 40, 60, 20, 5},
      {8, true, 3, 40, 60, 20, 55},
      // Writers that store the tag as another whole-number type: a camera's signed long among them.
      {6, false, 9, 40, 60, 20, 5},
      {8, true, 9, 40, 60, 20, 55},
      {6, true, 4, 40, 60, 20, 5},
      {3, false, 1, 60, 40, 55, 20},
  };
  for (const auto& c : cases) {
    auto name = "turned-" + std::to_string(c.orientation) + "-type-" + std::to_string(c.type) + ".jpg";
    auto path = dir.write(name, with_orientation(plain, c.orientation, c.big_endian, c.type));
    // Size reading, decoding and tracing are checked one after another, because they must agree on
    // the turned size: a swap in only one of them would give the traced root the wrong
    // proportions.
    auto size = read_image_size(path, "jpg");
    ASSERT_TRUE(size) << name;
    EXPECT_EQ(*size, (ImageSize{c.width, c.height})) << name;
    auto decoded = decode_image(path, "jpg");
    ASSERT_TRUE(decoded) << name;
    EXPECT_EQ(decoded->width, c.width) << name;
    // The band is stored as 10 and the rest as 250, so a limit of 60 leaves room for JPEG loss and
    // still tells them apart.
    EXPECT_LT(pixel(*decoded, c.dark_x, c.dark_y)[0], 60) << name;
    ASSERT_TRUE(run_vector_conversion(path, dir / "out.svg", "svg", std::nullopt)) << name;
    auto expected = "width=\"" + std::to_string(c.width) + "\" height=\"" + std::to_string(c.height) + "\"";
    EXPECT_NE(root_tag(slurp(dir / "out.svg")).find(expected), std::string::npos) << name;
    EXPECT_EQ(vectorize_leftovers(temp.path()), 0u);
  }
}

// A CMYK JPEG as libjpeg writes one, with or without Adobe's marker: `stored` gives each pixel's
// four components as stored.
std::string cmyk_jpeg(std::uint32_t width, std::uint32_t height, bool adobe_marker,
                      const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& stored) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself and may replace it as the data grows.
  // The pointer and size are final only after jpeg_finish_compress, and the caller has to free the
  // buffer.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  // Must come after jpeg_set_defaults, which turns the marker on for CMYK, and before
  // jpeg_start_compress, which writes the headers.
  info.write_Adobe_marker = adobe_marker ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(std::size_t{width} * 4);
  // jpeg_write_scanlines moves next_scanline forward, so the loop needs no row counter of its own.
  while (info.next_scanline < height) {
    for (std::uint32_t x = 0; x < width; ++x) {
      auto p = stored(x, info.next_scanline);
      std::copy(p.begin(), p.end(), row.begin() + std::size_t{x} * 4);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Copied out before the free below; jpeg_destroy_compress does not release the memory
  // destination's buffer.
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

TEST(VectorTracing, ACmykJpegIsReadInTheColoursImageMagickShows) {
  Scratch dir, temp;
  test::TempFolderScope scope(temp.path());
  // Left half stored (255, 0, 255, 255), shown magenta; right half (0, 255, 0, 128), a dark green:
  // each colour is its component times K.
  auto halves = [](std::uint32_t x, std::uint32_t) {
    return x < 32 ? std::array<std::uint8_t, 4>{255, 0, 255, 255} : std::array<std::uint8_t, 4>{0, 255, 0, 128};
  };
  // Allows 10 per channel for JPEG loss and the colour conversion but wants full alpha, since CMYK
  // has no transparency. For the dark green, 255 * 128 / 255 gives the expected 128.
  auto near = [](std::array<std::uint8_t, 4> got, std::array<int, 3> want) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(got[c] - want[c]) > 10) return false;
    }
    return got[3] == 255;
  };
  // The expected colours are the same with and without the marker, so its presence must not invert
  // the components.
  for (bool adobe : {false, true}) {
    auto bytes = cmyk_jpeg(64, 64, adobe, halves);
    // Makes sure the helper obeyed the flag; otherwise both rounds could test the same kind of
    // file.
    ASSERT_EQ(bytes.find("Adobe") != std::string::npos, adobe);
    auto name = std::string(adobe ? "adobe" : "plain") + "-cmyk.jpg";
    auto path = dir.write(name, bytes);
    auto decoded = decode_image(path, "jpg");
    ASSERT_TRUE(decoded) << name << ": " << decoded.error();
    EXPECT_TRUE(near(pixel(*decoded, 8, 32), {255, 0, 255})) << name;
    EXPECT_TRUE(near(pixel(*decoded, 56, 32), {0, 128, 0})) << name;
    ASSERT_TRUE(run_vector_conversion(path, dir / "out.svg", "svg", std::nullopt)) << name;
    EXPECT_NE(root_tag(slurp(dir / "out.svg")).find("width=\"64\" height=\"64\""), std::string::npos) << name;
    EXPECT_EQ(vectorize_leftovers(temp.path()), 0u);
  }
  // Cut off in its scan, the file still reads: the rows never reached come out libjpeg's grey
  // (every component at half, so a quarter once multiplied).
  auto whole = cmyk_jpeg(64, 64, false, halves);
  // FF DA starts the scan. Cutting a third of the way behind it keeps the headers and tables
  // whole, so the size is known and the first rows decode while the last ones are missing.
  auto scan = whole.find("\xff\xda");
  ASSERT_NE(scan, std::string::npos);
  auto cut = dir.write("cut-cmyk.jpg", whole.substr(0, scan + (whole.size() - scan) / 3));
  auto decoded = decode_image(cut, "jpg");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(near(pixel(*decoded, 8, 2), {255, 0, 255}));
  // Components and K all stand at 128 in the missing rows, and 128 * 128 / 255 is about 64.
  EXPECT_TRUE(near(pixel(*decoded, 56, 62), {64, 64, 64}));
  ASSERT_TRUE(run_vector_conversion(cut, dir / "cut.svg", "svg", std::nullopt));
}

TEST(VectorTracing, SvgzOutputLeavesNoWorkingFiles) {
  Scratch dir, temp;
  test::TempFolderScope scope(temp.path());
  // 1700 pixels wide, so the picture has to go through a working raster; the height becomes 40 *
  // 1600 / 1700, about 37.6, rounded to 38.
  auto image = test::filled(1700, 40, [](std::uint32_t x, std::uint32_t y) {
    return (x / 40 + y / 20) % 2 ? std::array<std::uint8_t, 4>{0, 0, 0, 255}
                                 : std::array<std::uint8_t, 4>{255, 255, 255, 255};
  });
  save_png(image, dir / "checks.png");
  ASSERT_TRUE(run_vector_conversion(dir / "checks.png", dir / "out.svgz", "svgz", std::nullopt));
  // Unpacks the result to make its root tag readable. The original size must already have been
  // restored before the text was compressed.
  ASSERT_TRUE(run_vector_conversion(dir / "out.svgz", dir / "out.svg", "svg", std::nullopt));
  EXPECT_NE(root_tag(slurp(dir / "out.svg")).find("width=\"1700\" height=\"40\" viewBox=\"0 0 1600 38\""),
            std::string::npos);
  EXPECT_EQ(vectorize_leftovers(temp.path()), 0u);
  // A failure after the working raster was made (the svgz target cannot be written) cleans up too.
  auto failed = run_vector_conversion(dir / "checks.png", dir / "no/such/folder/out.svgz", "svgz", std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to write SVGZ file ")) << failed.error();
  EXPECT_EQ(vectorize_leftovers(temp.path()), 0u);
}

TEST(VectorTracing, ViewportRestoreRefusesRootsItCannotRewrite) {
  // The function works on text alone, so made-up roots are enough: the first lacks the space
  // behind "<svg", the second never closes its tag.
  ImageSize source{10, 10}, working{5, 5};
  EXPECT_EQ(restore_traced_viewport("<svg>", source, working).error(), "Traced output is missing its SVG root");
  EXPECT_EQ(restore_traced_viewport("<svg width", source, working).error(), "Traced SVG root is incomplete");
  // Two spaces between the attributes are enough for a refusal: the root must hold the working
  // size exactly as the tracer writes it, and anything else is an error instead of a guess.
  EXPECT_EQ(restore_traced_viewport("<svg width=\"5\"  height=\"5\">", source, working).error(),
            "Traced SVG dimensions do not match the working raster");
  // Only the root tag counts, and only its first occurrence changes.
  EXPECT_EQ(*restore_traced_viewport(R"(<svg a width="5" height="5"><g width="5" height="5"/>)", source, working),
            R"(<svg a width="10" height="10" viewBox="0 0 5 5" preserveAspectRatio="none"><g width="5" height="5"/>)");
}

// ---- The tracer's own behaviour --------------------------------------------------------------

Image two_squares() {
  return test::filled(60, 40, [](std::uint32_t x, std::uint32_t y) {
    if (x >= 5 && x < 25 && y >= 5 && y < 35) return std::array<std::uint8_t, 4>{200, 30, 30, 255};
    if (x >= 35 && x < 55 && y >= 10 && y < 30) return std::array<std::uint8_t, 4>{30, 30, 200, 255};
    if (x == 30 && y == 2) return std::array<std::uint8_t, 4>{0, 0, 0, 255};  // a speckle
    return std::array<std::uint8_t, 4>{255, 255, 255, 255};
  });
}

// Moves on by one character after a hit, so overlapping matches would count as well; the texts
// searched for here cannot overlap themselves.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Tracer, ShapesBecomeFilledPathsAndSpecklesGo) {
  auto svg = trace(two_squares(), TraceOptions{});
  ASSERT_TRUE(svg);
  EXPECT_TRUE(svg->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg width=\"60\" height=\"40\" "));
  // trace() knows only the raster it was given. A viewBox is added later, when the original size
  // is put back.
  EXPECT_EQ(root_tag(*svg).find("viewBox"), std::string::npos);
  EXPECT_EQ(count(*svg, "<path "), 3u);  // paper, red, blue
  // 200 is C8 and 30 is 1E in hex, so the flat colours must come through exactly, without being
  // averaged with the paper or the neighbouring shape.
  EXPECT_EQ(count(*svg, "fill=\"#c81e1e\""), 1u);
  EXPECT_EQ(count(*svg, "fill=\"#1e1ec8\""), 1u);
  EXPECT_EQ(count(*svg, "fill=\"#000000\""), 0u);
  TraceOptions keep;
  // Zero switches the speckle filter off, so even the single pixel becomes a path.
  keep.filter_speckle = 0;
  EXPECT_EQ(count(*trace(two_squares(), keep), "fill=\"#000000\""), 1u);
  TraceOptions bw;
  bw.color_mode = ColorMode::BlackAndWhite;
  auto ink = trace(two_squares(), bw);
  // Equal counts mean that no path has another colour: in black and white the paper is left out
  // instead of being drawn as a white shape.
  EXPECT_EQ(count(*ink, "<path "), count(*ink, "fill=\"#000000\""));
}

TEST(Tracer, AnImageGivenUpTracesAsAKeptOneDoes) {
  TraceOptions bw;
  bw.color_mode = ColorMode::BlackAndWhite;
  // Both colour modes are run, so giving up the image is checked on each route through the tracer.
  for (const auto& options : {TraceOptions{}, bw}) {
    const Image kept = two_squares();
    Image given = two_squares();
    auto from_kept = trace(kept, options);
    // Handing the image over lets trace() reuse its pixels as working memory, so it must not be
    // read afterwards. The kept one has to come back untouched, which the last check compares with
    // a fresh copy.
    auto from_given = trace(std::move(given), options);
    ASSERT_TRUE(from_kept && from_given);
    EXPECT_EQ(*from_given, *from_kept);
    EXPECT_EQ(kept.rgba, two_squares().rgba);
  }
}

TEST(Tracer, PathPrecisionRoundsEveryCoordinate) {
  TraceOptions o;
  o.path_precision = 0;
  auto svg = *trace(two_squares(), o);
  // Takes the first path's data, from its d attribute up to the fill that follows. The rest of the
  // text may hold dots for other reasons, such as version="1.0" in the declaration.
  auto d = svg.substr(svg.find(" d=\""));
  EXPECT_EQ(d.substr(0, d.find("\" fill")).find('.'), std::string::npos);
  o.path_precision = 3;
  o.mode = CurveMode::Pixel;
  auto pixel_svg = *trace(two_squares(), o);
  // Pixel outlines run along pixel edges: whole numbers even with decimals allowed.
  EXPECT_EQ(pixel_svg.find('.', pixel_svg.find("<path")), std::string::npos);
}

TEST(Tracer, TracedPicturesRenderBackCloseToTheSource) {
  // Adding 0.5 measures from pixel centres, so the disc of radius 45 is even around (70, 60). With
  // the upright bar beside it the picture has both curves and straight edges, and pure black and
  // white lets the bw preset be held to the same source.
  auto disc = test::filled(160, 120, [](std::uint32_t x, std::uint32_t y) {
    double dx = x + 0.5 - 70, dy = y + 0.5 - 60;
    bool inside = dx * dx + dy * dy < 45 * 45 || (x > 120 && x < 150 && y > 20 && y < 100);
    return inside ? std::array<std::uint8_t, 4>{0, 0, 0, 255} : std::array<std::uint8_t, 4>{255, 255, 255, 255};
  });
  Scratch dir;
  struct Case {
    std::string name;
    std::vector<std::string> options;
    double at_least;
  };
  // The limits are in decibels: 20 means a root mean square error of 25.5 out of 255, 40 means
  // 2.55. Pixel outlines follow the source's own edges and must come much closer than smoothed
  // curves or polygons, which cut across pixels at the rim.
  const std::vector<Case> cases = {
      {"bw", {"vectorize_preset=bw"}, 20.0},
      {"colour", {}, 20.0},
      {"pixel", {"vectorize_mode=pixel"}, 40.0},
      {"polygon cutout", {"vectorize_mode=polygon", "vectorize_hierarchical=cutout"}, 20.0},
  };
  save_png(disc, dir / "disc.png");
  for (const auto& c : cases) {
    ASSERT_TRUE(run_vector_conversion(dir / "disc.png", dir / "disc.svg", "svg", c.options));
    // Rendering the SVG again tests the whole way round, so a wrong fill, offset or stacking order
    // lowers the figure even when the text looks right.
    auto back = test::render_file(dir / "disc.svg");
    EXPECT_GT(test::psnr_on_white(back, disc), c.at_least) << c.name;
  }
}

}  // namespace
}  // namespace vxl::vector
