/*
 * Turns PNG, JPEG and WebP data into tightly packed RGBA and back, and resizes or flattens such
 * pixels. Decoding runs from the file's bytes through a codec picked by extension to a decoder,
 * which reads the header, holds the size against the pixel budget, and only then allocates and
 * decodes. JPEG takes two more steps: ink colours become RGB, then the picture is turned upright.
 * The encoders write to a file the caller opened and flush it, so late write errors are still
 * reported. Failures travel as Result values, and small guard types release the library objects on
 * the early returns.
 */
#include "vector/raster_image.hpp"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/os_error.hpp"
#include "vector/codec_libraries.hpp"
#include "platform/result.hpp"

namespace vxl::vector {

namespace {

// Reads the whole file in 64 KiB pieces. An empty file gives an empty vector, not an error, so it
// is left to the decoders to refuse it.
Result<std::vector<std::uint8_t>> read_bytes(const std::string& path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::unexpected(platform::last_os_error_text());
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  while (true) {
    auto got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    // A short read means either the end or an error, which only ferror below tells apart. A file
    // of exactly 65536 bytes fills the first chunk and ends on a second read of 0 bytes.
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return std::unexpected(platform::os_error_text(EIO));
  return bytes;
}

// Must run before a pixel buffer is sized from the header. The product needs 64 bits: 100000 x
// 100000 is 10000000000, beyond the 4294967295 a 32-bit number holds, while two 32-bit sides can't
// overflow 64 bits. An image of exactly the budget passes.
Result<void> within_budget(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return std::unexpected(std::string("the image has no pixels"));
  if (width * height > kPixelBudget) {
    return std::unexpected("the image is " + std::to_string(width) + "x" + std::to_string(height) +
                           " pixels, more than the " + std::to_string(kPixelBudget) + "-pixel limit");
  }
  return {};
}

// Unknown stands for every other extension. The match is exact, so "PNG" in capitals is Unknown
// too.
enum class Codec { Png, Jpeg, Webp, Unknown };
Codec codec_of(std::string_view extension) {
  if (extension == "png") return Codec::Png;
  if (extension == "jpg" || extension == "jpeg") return Codec::Jpeg;
  if (extension == "webp") return Codec::Webp;
  return Codec::Unknown;
}

// Owns what libpng attaches to a png_image, so that each early return frees it. Copying is ruled
// out because two copies would free the same memory.
struct PngImage {
  png_image image{};
  // libpng refuses a png_image whose version is not set before reading begins. The other fields
  // start as zero, which also makes the free in the destructor harmless when reading never began.
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

// Owns one TurboJPEG handle, for compressing or decompressing. It keeps only a reference to the
// function table, so the table must outlive it. The handle may be null, and the users test it
// right after construction.
struct TjHandle {
  const TurboJpeg& api;
  tjhandle handle;
  TjHandle(const TurboJpeg& library, tjhandle h) : api(library), handle(h) {}
  ~TjHandle() {
    if (handle) api.tjDestroy(handle);
  }
  TjHandle(const TjHandle&) = delete;
  TjHandle& operator=(const TjHandle&) = delete;
  // Copies the handle's message into a string, so the text outlives the handle that a failing
  // caller is about to destroy.
  std::string error() const { return api.tjGetErrorStr2(handle); }
};

struct JpegHeader {
  ImageSize size;
  bool inks;  // four components (CMYK or YCCK), which the decoder gives only as CMYK
};

// Reads the header without decoding pixels. The size is the stored one, before any EXIF turn; the
// callers apply the orientation themselves.
Result<JpegHeader> jpeg_header(const TjHandle& tj, std::span<const std::uint8_t> bytes) {
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tj.api.tjDecompressHeader3(tj.handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) !=
      0) {
    return std::unexpected(tj.error());
  }
  return JpegHeader{{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)},
                    colorspace == TJCS_CMYK || colorspace == TJCS_YCCK};
}

Result<Image> decode_png(std::span<const std::uint8_t> bytes) {
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) {
    return std::unexpected(std::string(png.image.message));
  }
  VXL_TRY(within_budget(png.image.width, png.image.height));
  // Beginning the read filled in the file's own format. Replacing it before the read is finished
  // makes libpng convert grey, palette or 16-bit files to 8-bit RGBA, which is what the 4 bytes
  // per pixel below count on.
  png.image.format = PNG_FORMAT_RGBA;
  Image image{png.image.width, png.image.height, {}};
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  // The null background is allowed because alpha is kept, and a row stride of 0 means rows without
  // padding, as Image holds them.
  if (!png_image_finish_read(&png.image, nullptr, image.rgba.data(), 0, nullptr)) {
    return std::unexpected(std::string(png.image.message));
  }
  return image;
}

// Neither this nor read_u32 checks bounds: the caller must have made sure that the 2 or 4 bytes
// from `at` on exist. For the bytes 01 02, big gives 258 and little gives 513.
std::uint32_t read_u16(std::span<const std::uint8_t> b, std::size_t at, bool big) {
  return big ? (std::uint32_t{b[at]} << 8) | b[at + 1] : (std::uint32_t{b[at + 1]} << 8) | b[at];
}
std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at, bool big) {
  return big ? (read_u16(b, at, true) << 16) | read_u16(b, at + 2, true)
             : (read_u16(b, at + 2, false) << 16) | read_u16(b, at, false);
}

// The orientation tag (0x0112) of IFD0 of an EXIF TIFF block; 1 when absent or damaged. The tag
// is meant to be a SHORT, but some writers store it as another whole-number type (BYTE, LONG or
// a signed kind), each held in the entry itself.
int tiff_orientation(std::span<const std::uint8_t> tiff) {
  if (tiff.size() < 8) return 1;
  bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
  // Offsets count from the start of the TIFF block, not of the file, so the span passed in must
  // begin at the byte-order mark.
  std::size_t ifd = read_u32(tiff, 4, big);
  if (ifd + 2 > tiff.size()) return 1;
  std::size_t count = read_u16(tiff, ifd, big);
  for (std::size_t i = 0; i < count; ++i) {
    // An entry is 12 bytes: tag at 0, type at 2, count at 4 and value at 8. The directory's own
    // 2-byte count comes before the first one.
    std::size_t entry = ifd + 2 + i * 12;
    if (entry + 12 > tiff.size()) return 1;
    if (read_u16(tiff, entry, big) != 0x0112) continue;
    std::uint32_t value = 0;
    switch (read_u16(tiff, entry + 2, big)) {
      case 1:  // BYTE
      case 6:  // SBYTE
        value = tiff[entry + 8];
        break;
      case 3:  // SHORT
      case 8:  // SSHORT
        // A short value sits in the first two bytes of the four-byte field, so the width has to
        // follow the type. Big-endian 00 06 00 00 is 6 as a SHORT, but read as a LONG it would be
        // 393216 and be thrown away as out of range.
        value = read_u16(tiff, entry + 8, big);
        break;
      case 4:  // LONG
      case 9:  // SLONG
        value = read_u32(tiff, entry + 8, big);
        break;
      default: break;
    }
    // The first entry with the tag decides. A type not listed above leaves the value at 0, which
    // ends as 1, the same as any number outside 1 to 8.
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

// CMYK as the decoder gives it, turned into RGBA in place the way ImageMagick shows such a file:
// each colour is its component times the K component, Adobe's inverted convention or not.
void inks_to_rgba(std::span<std::uint8_t> pixels) {
  for (std::size_t at = 0; at + 4 <= pixels.size(); at += 4) {
    const unsigned k = pixels[at + 3];
    // Adding 127 rounds to the nearest value instead of down: 201 with K 128 gives 25728 + 127 =
    // 25855, and divided by 255 that is 101, not 100. K is read beforehand because its byte
    // becomes the alpha afterwards.
    for (std::size_t c = 0; c < 3; ++c) pixels[at + c] = static_cast<std::uint8_t>((pixels[at + c] * k + 127) / 255);
    pixels[at + 3] = 255;
  }
}

Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes) {
  auto api = VXL_TRY(turbojpeg());
  TjHandle tj(*api, (api)->tjInitDecompress());
  if (!tj.handle) return std::unexpected(std::string("the JPEG decoder could not start"));
  auto header = VXL_TRY(jpeg_header(tj, bytes));
  VXL_TRY(within_budget(header.size.width, header.size.height));
  Image image{header.size.width, header.size.height, {}};
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  // A cut-off file decodes with a warning: the rows its scan never reached come out grey.
  if (tj.api.tjDecompress2(tj.handle, bytes.data(), bytes.size(), image.rgba.data(), static_cast<int>(image.width), 0,
                           static_cast<int>(image.height), header.inks ? TJPF_CMYK : TJPF_RGBA,
                           TJFLAG_ACCURATEDCT) != 0 &&
      tj.api.tjGetErrorCode(tj.handle) == TJERR_FATAL) {
    return std::unexpected(tj.error());
  }
  // The CMYK output also has four bytes per pixel, so the same buffer serves both cases. This has
  // to come before the image is returned or turned, since later code takes the fourth byte for
  // alpha.
  if (header.inks) inks_to_rgba(image.rgba);
  // TurboJPEG decodes the pixels as stored and does not apply EXIF, so the orientation is taken
  // from the file's bytes and applied here.
  int orientation = jpeg_orientation(bytes);
  return orientation == 1 ? image : upright(image, orientation);
}

Result<Image> decode_webp(std::span<const std::uint8_t> bytes) {
  auto api = VXL_TRY(webp());
  int width = 0, height = 0;
  if (!(api)->WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) {
    return std::unexpected(std::string("the file is not a WebP image the decoder can read"));
  }
  VXL_TRY(within_budget(width, height));
  Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  // The decoder is told the buffer's size and writes rows of width x 4 bytes straight into it. It
  // returns null on failure, and the partly filled image is then dropped.
  if (!(api)->WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.rgba.data(), image.rgba.size(),
                                 static_cast<int>(image.width * 4))) {
    return std::unexpected(std::string("the WebP image data is damaged or animated"));
  }
  return image;
}

// libpng reports errors by a long jump; the message is kept here on the way.
struct PngWriteError {
  std::jmp_buf jump;
  char message[256] = {};
};

// libpng requires that its error handler never return, hence the jump back to the setjmp in
// encode_png, whose frame must still be active. A message longer than 255 characters is cut.
void png_write_failed(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngWriteError*>(png_get_error_ptr(png));
  std::snprintf(error->message, sizeof error->message, "%s", message);
  std::longjmp(error->jump, 1);
}

// Warnings are dropped on purpose of this empty handler; with a null one libpng would print them
// to stderr.
void png_write_warning(png_structp, png_const_charp) {}

}  // namespace

Result<ImageSize> read_image_size(const std::string& path, std::string_view extension) {
  switch (codec_of(extension)) {
    case Codec::Png: {
      std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), std::fclose);
      if (!file) return std::unexpected(platform::last_os_error_text());
      PngImage png;
      // Only the header is read from the file here, whereas the JPEG and WebP cases load the whole
      // file first.
      if (!png_image_begin_read_from_stdio(&png.image, file.get())) {
        return std::unexpected(std::string(png.image.message));
      }
      return ImageSize{png.image.width, png.image.height};
    }
    case Codec::Jpeg: {
      auto bytes = VXL_TRY(read_bytes(path));
      auto api = VXL_TRY(turbojpeg());
      TjHandle tj(*api, (api)->tjInitDecompress());
      if (!tj.handle) return std::unexpected(std::string("the JPEG decoder could not start"));
      auto header = VXL_TRY(jpeg_header(tj, bytes));
      // Orientations 5 to 8 exchange the sides, just as `upright` does, so this size matches that
      // of the decoded image. A stored 4000x3000 with orientation 6 is reported as 3000x4000.
      if (jpeg_orientation(bytes) >= 5) std::swap(header.size.width, header.size.height);
      return header.size;
    }
    case Codec::Webp: {
      auto bytes = VXL_TRY(read_bytes(path));
      auto api = VXL_TRY(webp());
      int width = 0, height = 0;
      if (!(api)->WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) {
        return std::unexpected(std::string("the file is not a WebP image the decoder can read"));
      }
      return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    }
    case Codec::Unknown: break;
  }
  return std::unexpected("no image decoder for ." + std::string(extension) + " files");
}

// Walks the marker segments from the start-of-image marker until it meets the first Exif block. It
// stops at the start of scan (0xDA), the end of image (0xD9) or a segment that doesn't fit in the
// data, and answers 1 then.
int jpeg_orientation(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 1;
  std::size_t at = 2;
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    std::uint8_t marker = bytes[at + 1];
    if (marker == 0xDA || marker == 0xD9) break;
    std::size_t length = read_u16(bytes, at + 2, true);
    if (length < 2 || at + 2 + length > bytes.size()) break;
    // The length is given explicitly because the identifier ends in two zero bytes, at which a
    // plain literal would be cut short. The comparison passes over APP1 segments that hold
    // something else.
    constexpr std::string_view kExif{"Exif\0\0", 6};
    if (marker == 0xE1 && length >= 8 &&
        std::string_view(reinterpret_cast<const char*>(bytes.data() + at + 4), 6) == kExif) {
      // The segment's length counts its own 2 bytes and the 6 of the identifier, so length - 8
      // bytes of TIFF remain. They start 10 bytes after the marker: 2 for the marker, 2 for the
      // length, 6 for the identifier.
      return tiff_orientation(bytes.subspan(at + 10, length - 8));
    }
    at += 2 + length;
  }
  return 1;
}

// Goes through the output pixels and looks up the source of each, so every output pixel is written
// exactly once. Orientation 1, or any number outside 2 to 8, gives a plain copy.
Image upright(const Image& image, int orientation) {
  const std::uint32_t w = image.width, h = image.height;
  const bool swapped = orientation >= 5 && orientation <= 8;
  Image out{swapped ? h : w, swapped ? w : h, {}};
  out.rgba.resize(image.rgba.size());
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        // For a stored 3x2 picture the output is 2x3. Its top left pixel (0, 0) comes from (0, 1),
        // the stored bottom left, and its top right (1, 0) from the stored top left: a quarter
        // turn clockwise.
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
        default: break;
      }
      std::memcpy(out.rgba.data() + (std::size_t{y} * out.width + x) * 4,
                  image.rgba.data() + (std::size_t{sy} * w + sx) * 4, 4);
    }
  }
  return out;
}

Result<Image> decode_image_bytes(std::span<const std::uint8_t> bytes, std::string_view extension) {
  switch (codec_of(extension)) {
    case Codec::Png: return decode_png(bytes);
    case Codec::Jpeg: return decode_jpeg(bytes);
    case Codec::Webp: return decode_webp(bytes);
    case Codec::Unknown: break;
  }
  return std::unexpected("no image decoder for ." + std::string(extension) + " files");
}

Result<Image> decode_image(const std::string& path, std::string_view extension) {
  auto bytes = VXL_TRY(read_bytes(path));
  return decode_image_bytes(bytes, extension);
}

Result<void> encode_png(const Image& image, std::FILE* out) {
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // The cast is needed only for libpng's parameter type; writing doesn't change the rows. The
    // pointers lead into the image's own buffer, which must stay in place until the encoding ends.
    rows[y] = const_cast<png_bytep>(image.rgba.data() + std::size_t{y} * image.width * 4);
  }
  PngWriteError error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_write_failed, png_write_warning);
  if (!png) return std::unexpected(std::string("out of memory"));
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 when first called and 1 when png_write_failed jumps back, so later libpng
  // errors arrive in this branch. Objects with destructors belong before this line, because a jump
  // that skips a destructor is undefined behaviour. When `info` is null the message is empty and
  // the fallback text is used.
  if (!info || setjmp(error.jump)) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(std::string(error.message[0] ? error.message : "out of memory"));
  }
  png_init_io(png, out);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(out) != 0) return std::unexpected(platform::last_os_error_text());
  return {};
}

Result<void> encode_jpeg_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height, int quality,
                             std::FILE* out) {
  auto api = VXL_TRY(turbojpeg());
  TjHandle tj(*api, (api)->tjInitCompress());
  if (!tj.handle) return std::unexpected(std::string("the JPEG encoder could not start"));
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // With a null buffer pointer TurboJPEG allocates the output itself and sets its size. The pitch
  // of 0 means rows of width x 3 bytes without padding, and 4:4:4 keeps the colour at full
  // resolution.
  if (tj.api.tjCompress2(tj.handle, rgb.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGB, &jpeg,
                         &size, TJSAMP_444, quality, TJFLAG_ACCURATEDCT) != 0) {
    tj.api.tjFree(jpeg);
    return std::unexpected(tj.error());
  }
  // The buffer came from TurboJPEG's allocator, so it has to go back through the library's own
  // tjFree, whether or not the write succeeds.
  std::unique_ptr<unsigned char, decltype(&::tjFree)> owned(jpeg, tj.api.tjFree);
  if (std::fwrite(jpeg, 1, size, out) != size || std::fflush(out) != 0) {
    return std::unexpected(platform::last_os_error_text());
  }
  return {};
}

Result<void> encode_webp_lossless(const Image& image, std::FILE* out) {
  auto api = VXL_TRY(webp());
  const Webp& lib = *api;
  WebPConfig config;
  if (!lib.config_init(&config)) return std::unexpected(std::string("the WebP encoder could not start"));
  config.lossless = 1;
  WebPPicture picture;
  if (!lib.picture_init(&picture)) return std::unexpected(std::string("the WebP encoder could not start"));
  if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION) {
    return std::unexpected("WebP images are at most " + std::to_string(WEBP_MAX_DIMENSION) + " pixels on a side");
  }
  // Lossless encoding works on ARGB pixels rather than YUV, and the import below chooses its
  // target by this flag, so it must be set first.
  picture.use_argb = 1;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  WebPMemoryWriter writer;
  lib.WebPMemoryWriterInit(&writer);
  picture.writer = lib.WebPMemoryWrite;
  picture.custom_ptr = &writer;
  // Frees the imported pixels and the encoded bytes on each return from here on. It is set up
  // before the import, the first step that allocates, and holds pointers to both locals, which are
  // declared earlier and so outlive it.
  struct Release {
    const Webp& lib;
    WebPPicture* picture;
    WebPMemoryWriter* writer;
    ~Release() {
      lib.WebPPictureFree(picture);
      lib.WebPMemoryWriterClear(writer);
    }
  } release{lib, &picture, &writer};
  if (!lib.WebPPictureImportRGBA(&picture, image.rgba.data(), static_cast<int>(image.width * 4))) {
    return std::unexpected(std::string("out of memory"));
  }
  if (!lib.WebPEncode(&config, &picture)) {
    return std::unexpected("the encoder stopped with error " + std::to_string(picture.error_code));
  }
  if (std::fwrite(writer.mem, 1, writer.size, out) != writer.size || std::fflush(out) != 0) {
    return std::unexpected(platform::last_os_error_text());
  }
  return {};
}

Result<void> write_png_file(const Image& image, const std::string& path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return std::unexpected(platform::last_os_error_text());
  if (auto written = encode_png(image, file.get()); !written) return written;
  // Closing can still report a failed write, which the unique_ptr's deleter would swallow.
  // Releasing the pointer first keeps the file from being closed twice.
  if (std::fclose(file.release()) != 0) return std::unexpected(platform::last_os_error_text());
  return {};
}

std::vector<std::uint8_t> flatten_rgba_on_white(std::span<const std::uint8_t> rgba) {
  std::size_t pixels = rgba.size() / 4;
  std::vector<std::uint8_t> rgb(pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    unsigned a = rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      // The sum is at most 255 x 255 = 65025, so the result fits a byte. Black at alpha 128
      // becomes 32385 / 255 = 127.
      rgb[i * 3 + c] = static_cast<std::uint8_t>((rgba[i * 4 + c] * a + 255 * (255 - a)) / 255);
    }
  }
  return rgb;
}

namespace {

// One output pixel's source span and weights along one axis.
struct Taps {
  // Index of the source pixel that weights[0] belongs to; weights[k] goes with first + k.
  std::uint32_t first;
  std::vector<float> weights;
};

// Both counts must be at least 1. Shrinking 4 to 2 gives scale and radius 2: output 0 is centred
// on 1.0 and takes pixels 0, 1 and 2 with 0.75, 0.75 and 0.25. When enlarging, the radius stays at
// 1, which makes it linear interpolation between neighbours.
std::vector<Taps> triangle_taps(std::uint32_t from, std::uint32_t to) {
  std::vector<Taps> taps(to);
  double scale = static_cast<double>(from) / to;
  double radius = std::max(1.0, scale);
  for (std::uint32_t i = 0; i < to; ++i) {
    double centre = (i + 0.5) * scale;
    auto lo = static_cast<std::int64_t>(std::floor(centre - radius));
    auto hi = static_cast<std::int64_t>(std::ceil(centre + radius));
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, from);
    taps[i].first = static_cast<std::uint32_t>(lo);
    double total = 0;
    for (auto s = lo; s < hi; ++s) {
      double w = std::max(0.0, 1.0 - std::abs((s + 0.5 - centre) / radius));
      taps[i].weights.push_back(static_cast<float>(w));
      total += w;
    }
    if (total <= 0) {
      taps[i].weights.assign(1, 1.0f);
      taps[i].first = static_cast<std::uint32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(centre), from - 1));
      total = 1;
    }
    // Spans are cut off at the borders, so the raw weights need not add up to 1. In the example
    // above the total is 1.75, and they become about 0.43, 0.43 and 0.14. Without this, edges
    // would come out darker and more transparent.
    for (auto& w : taps[i].weights) w = static_cast<float>(w / total);
  }
  return taps;
}

}  // namespace

// Works in two passes, across and then down. The intermediate rows have the new width but the old
// height, and stay in floating point so that rounding happens once, at the end.
Image resize_triangle(const Image& image, std::uint32_t width, std::uint32_t height) {
  auto across = triangle_taps(image.width, width);
  auto down = triangle_taps(image.height, height);
  // Colours weighted by alpha, so transparent pixels do not bleed their hidden colour.
  std::vector<float> rows(std::size_t{width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const auto* src = image.rgba.data() + std::size_t{y} * image.width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const auto& t = across[x];
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const auto* p = src + (t.first + k) * 4;
        float wa = t.weights[k] * p[3];
        acc[0] += wa * p[0];
        acc[1] += wa * p[1];
        acc[2] += wa * p[2];
        acc[3] += wa;
      }
      std::copy(acc, acc + 4, rows.begin() + (std::size_t{y} * width + x) * 4);
    }
  }
  Image out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto& t = down[y];
    for (std::uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = rows.data() + ((t.first + k) * std::size_t{width} + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
      }
      auto* d = out.rgba.data() + (std::size_t{y} * width + x) * 4;
      float alpha = acc[3];
      for (int c = 0; c < 3; ++c) {
        // Dividing by the summed alpha undoes the weighting. Opaque red and transparent white in
        // equal parts give red 32512.5 / 127.5 = 255 and green 0, with alpha 128. Where nothing
        // visible contributes, the colour is set to 0 instead of dividing by zero.
        d[c] = alpha > 0 ? static_cast<std::uint8_t>(std::clamp(std::lround(acc[c] / alpha), 0L, 255L)) : 0;
      }
      d[3] = static_cast<std::uint8_t>(std::clamp(std::lround(alpha), 0L, 255L));
    }
  }
  return out;
}

}  // namespace vxl::vector
