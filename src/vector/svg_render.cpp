/*
 * Turns an SVG document into straight RGBA pixels and writes them as an encoded picture. The text
 * first passes the check on the pictures it draws; then librsvg parses it, its size is settled and
 * held to the pixel budget, and cairo draws it tile by tile into one shared buffer. Only after the
 * last tile is that buffer converted from cairo's premultiplied form and given to an encoder.
 * Library calls go through the table from rsvg(), and small owning types release the C objects on
 * early returns too.
 */
#include "vector/svg_render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "vector/svg_libraries.hpp"
#include "vector/svg_pictures.hpp"
#include "vector/svg_source.hpp"
#include "platform/result.hpp"

namespace vxl::vector {

namespace {

template <typename T>
struct GObjectRef {
  // A reference, not a copy: the table must outlive this object, because the destructor calls
  // through it.
  const Rsvg& api;
  T* p = nullptr;
  GObjectRef(const Rsvg& library, T* object) : api(library), p(object) {}
  ~GObjectRef() {
    if (p) api.g_object_unref(p);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
};

struct ErrorRef {
  const Rsvg& api;
  // The library sets this through its address; it stays null while nothing has failed, and text()
  // then falls back to a fixed wording.
  GError* e = nullptr;
  explicit ErrorRef(const Rsvg& library) : api(library) {}
  ~ErrorRef() {
    if (e) api.g_error_free(e);
  }
  ErrorRef(const ErrorRef&) = delete;
  ErrorRef& operator=(const ErrorRef&) = delete;
  std::string text() const { return e && e->message ? e->message : "unknown error"; }
};

using Surface = std::unique_ptr<cairo_surface_t, decltype(&::cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&::cairo_destroy)>;

// Cairo's image surfaces stop at 32767 pixels a side; larger rasters are drawn in tiles.
constexpr std::uint32_t kTileSide = 32767;

struct DocumentSize {
  double width, height;
};

// The document's own size in pixels at 96 dpi: its width and height, else its viewBox, else
// 100 × 100.
DocumentSize document_size(const Rsvg& api, RsvgHandle* handle) {
  double width = 0, height = 0;
  // Fails when the width or height cannot be turned into pixels by itself, as with percentages;
  // the viewBox is asked next.
  if (api.rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return {width, height};
  gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
  RsvgLength w{}, h{};
  RsvgRectangle viewbox{};
  api.rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
  if (has_viewbox && viewbox.width > 0 && viewbox.height > 0) return {viewbox.width, viewbox.height};
  return {100.0, 100.0};
}

// Cairo's premultiplied native-endian ARGB to straight RGBA, in place, as cairo's own PNG
// writer rounds.
void to_straight_rgba(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    std::uint32_t argb;
    // The whole pixel is read before the writes below replace the same four bytes in another
    // order.
    std::memcpy(&argb, pixels.data() + i, 4);
    unsigned a = argb >> 24, r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    // Alpha 0 would divide by zero and alpha 255 changes nothing. Otherwise half of alpha is added
    // to round to nearest: red 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    if (a != 0 && a != 255) {
      r = (r * 255 + a / 2) / a;
      g = (g * 255 + a / 2) / a;
      b = (b * 255 + a / 2) / a;
    }
    pixels[i] = static_cast<std::uint8_t>(r);
    pixels[i + 1] = static_cast<std::uint8_t>(g);
    pixels[i + 2] = static_cast<std::uint8_t>(b);
    pixels[i + 3] = static_cast<std::uint8_t>(a);
  }
}

// "a.svg" gives an empty folder, "/a.svg" gives "/" and "/d/a.svg" gives "/d". Callers take empty
// to mean that there is no folder to resolve references in.
std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::uint32_t raster_side(double pixels) {
  double rounded = std::round(pixels);
  // Written as a negated comparison so that NaN, which fails every comparison, also ends up as 1.
  // The upper bound is tested before the cast, since converting a double outside the integer's
  // range is undefined.
  if (!(rounded >= 1)) return 1;
  if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(rounded);
}

Result<Image> render_svg_document(std::string_view document, const std::string& source_path) {
  auto name = platform::file_name(source_path);
  // Must come before parsing and drawing, because the renderer would decode an oversized picture
  // whole.
  VXL_TRY(check_svg_pictures(document, folder_of(source_path), name ? *name : source_path));
  auto library = VXL_TRY(rsvg());
  const Rsvg& api = *library;
  // The stream reads the bytes of document in place, without a copy or a free function, so
  // document has to stay alive until the handle has been loaded.
  GObjectRef<GInputStream> stream(
      api, api.g_memory_input_stream_new_from_data(document.data(), static_cast<gssize>(document.size()), nullptr));
  // The base is the document itself, so relative references resolve beside it; librsvg then
  // loads only files at or below that folder and nothing from other schemes.
  GObjectRef<GFile> base(api, folder_of(source_path).empty() ? nullptr : api.g_file_new_for_path(source_path.c_str()));
  ErrorRef error(api);
  GObjectRef<RsvgHandle> handle(
      api, api.rsvg_handle_new_from_stream_sync(stream.p, base.p, RSVG_HANDLE_FLAGS_NONE, nullptr, &error.e));
  if (!handle.p) return std::unexpected("Failed to parse SVG " + source_path + ": " + error.text());
  // Set before the size is asked for, as physical units depend on it: a width of 1in becomes 96
  // pixels.
  api.rsvg_handle_set_dpi(handle.p, 96.0);

  auto size = document_size(api, handle.p);
  std::uint32_t width = raster_side(size.width), height = raster_side(size.height);
  // Multiplied in 64 bits, since two 32-bit sides can overflow a 32-bit product.
  if (std::uint64_t{width} * height > kPixelBudget) {
    return std::unexpected("SVG output is too large (" + std::to_string(width) + "x" + std::to_string(height) +
                           "). Resize the SVG before converting.");
  }
  Image image{width, height, {}};
  try {
    // Zero is transparent black, so whatever the document leaves undrawn stays transparent.
    image.rgba.assign(std::size_t{width} * height * 4, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Failed to allocate SVG raster buffer"));
  }
  // The unrounded size of the whole document, the same for each tile, so that all tiles are drawn
  // at one scale.
  RsvgRectangle viewport{0, 0, size.width, size.height};
  int stride = static_cast<int>(width * 4);
  for (std::uint32_t y0 = 0; y0 < height; y0 += kTileSide) {
    for (std::uint32_t x0 = 0; x0 < width; x0 += kTileSide) {
      int tile_w = static_cast<int>(std::min(kTileSide, width - x0));
      int tile_h = static_cast<int>(std::min(kTileSide, height - y0));
      // The surface draws straight into the shared buffer: it starts at the tile's first pixel and
      // steps by the full image row. With x0 = 32767 and y0 = 0 it starts 131068 bytes in.
      Surface surface(api.cairo_image_surface_create_for_data(image.rgba.data() + (std::size_t{y0} * width + x0) * 4,
                                                              CAIRO_FORMAT_ARGB32, tile_w, tile_h, stride),
                      api.cairo_surface_destroy);
      if (api.cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return std::unexpected(std::string("Failed to allocate SVG raster buffer"));
      }
      Context cr(api.cairo_create(surface.get()), api.cairo_destroy);
      // Shifts the document so that its point (x0, y0) falls on the tile's own origin.
      api.cairo_translate(cr.get(), -static_cast<double>(x0), -static_cast<double>(y0));
      ErrorRef draw_error(api);
      if (!api.rsvg_handle_render_document(handle.p, cr.get(), &viewport, &draw_error.e)) {
        return std::unexpected("Failed to parse SVG " + source_path + ": " + draw_error.text());
      }
      // Cairo may hold back drawing; flushing makes the pixels in the buffer complete before they
      // are read directly.
      api.cairo_surface_flush(surface.get());
    }
  }
  to_straight_rgba(image.rgba);
  return image;
}

Result<void> render_svg_to_raster(const std::string& source_path, std::string_view extension,
                                  const std::string& output_path, std::string_view format) {
  auto document = VXL_TRY(read_svg_source(source_path, extension));
  auto image = VXL_TRY(render_svg_document(document, source_path));
  // The text is no longer needed, so its memory is given back before the encoder asks for its own.
  document.clear();
  document.shrink_to_fit();

  // Opened only after drawing has succeeded, so a document that fails to render leaves an existing
  // output file as it was.
  std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::fopen(output_path.c_str(), "wb"), std::fclose);
  if (!out)
    return std::unexpected("Failed to create output file " + output_path + ": " + platform::last_os_error_text());
  Result<void> encoded;
  if (format == "png") {
    encoded = encode_png(image, out.get());
    if (!encoded) return std::unexpected("Failed to encode PNG: " + encoded.error());
  } else if (format == "jpg" || format == "jpeg") {
    // JPEG has no alpha channel. The RGBA copy is dropped as soon as the flattened one exists;
    // only the image's width and height are used after that.
    auto rgb = flatten_rgba_on_white(image.rgba);
    image.rgba = {};
    encoded = encode_jpeg_rgb(rgb, image.width, image.height, 92, out.get());
    if (!encoded) return std::unexpected("Failed to encode JPEG: " + encoded.error());
  } else {
    encoded = encode_webp_lossless(image, out.get());
    if (!encoded) return std::unexpected("Failed to encode WebP: " + encoded.error());
  }
  // Buffered bytes may fail to reach the disk only at the close, so its result is checked;
  // release() keeps the deleter from closing the file a second time.
  if (std::fclose(out.release()) != 0) {
    return std::unexpected("Failed to create output file " + output_path + ": " + platform::last_os_error_text());
  }
  return {};
}

}  // namespace vxl::vector
