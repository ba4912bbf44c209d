/*
 * Picks the route from the source's extension and the wanted format, both lowercased: an SVG
 * source is rewritten, compressed or rendered, and a raster source is traced. Tracing may go
 * through up to two temporary files, an upright or scaled PNG for the tracer to read and a plain
 * SVG that is compressed afterwards. The steps meet in files rather than in memory, so their order
 * matters: prepare the PNG, trace, restore the displayed size, compress, then remove the
 * temporaries. Failures travel back as text in the result.
 */
#include "vector/vector_conversion.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "conversion_files/random_names.hpp"
#include "platform/temp_dir.hpp"
#include "platform/utf8.hpp"
#include "vector/svg_render.hpp"
#include "vector/svg_source.hpp"
#include "vector/tracer.hpp"
#include "platform/result.hpp"

namespace vxl::vector {

namespace {

// Only composes a name and creates nothing. The random part keeps conversions running at the same
// time from writing over each other in the shared folder.
std::string temp_path(std::string_view prefix, std::string_view suffix) {
  return (std::filesystem::path(platform::temp_dir()) /
          (std::string(prefix) + conversion_files::random_uuid() + std::string(suffix)))
      .string();
}

// The error_code overload keeps a missing file or a refused removal from throwing, so cleanup
// cannot replace the conversion's own result.
void remove_quietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

bool is_svg(std::string_view extension) { return extension == "svg" || extension == "svgz"; }
bool is_traced_raster(std::string_view extension) {
  return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "webp";
}
bool is_rendered_raster(std::string_view format) {
  return format == "png" || format == "jpg" || format == "jpeg" || format == "webp";
}

// Serves both as the text searched for in the traced root tag and as its replacement, so spacing,
// quoting and attribute order must match what the tracer writes; otherwise restore_traced_viewport
// finds nothing and fails.
std::string size_attributes(ImageSize size) {
  return "width=\"" + std::to_string(size.width) + "\" height=\"" + std::to_string(size.height) + "\"";
}

Result<void> restore_viewport_file(const std::string& input, std::string_view extension, const std::string& working,
                                   const std::string& target) {
  auto source_size = read_image_size(input, extension);
  if (!source_size) return std::unexpected("Could not inspect original vector dimensions: " + source_size.error());
  auto working_size = read_image_size(working, "png");
  if (!working_size) return std::unexpected("Could not inspect tracing dimensions: " + working_size.error());
  // Equal sizes, as with a small WebP that was only re-encoded, need no viewBox, so the traced
  // file is left as it is.
  if (*source_size == *working_size) return {};
  auto text = read_file_text(target);
  if (!text) return std::unexpected("Could not read traced SVG: " + text.error());
  auto restored = VXL_TRY(restore_traced_viewport(*text, *source_size, *working_size));
  if (auto written = write_file_bytes(target, restored); !written) {
    return std::unexpected("Could not restore SVG viewport: " + written.error());
  }
  return {};
}

// After the tracer has run: the viewport, then SVGZ. The first failure is the result.
Result<void> finish_trace(const std::string& input, std::string_view extension,
                          const std::optional<std::string>& working, const std::string& target,
                          const std::string& output, bool svgz) {
  // The viewport comes first because it edits the plain text in `target`, and the compression
  // below reads that same file. Without SVGZ, `target` already is the output and nothing remains
  // to do.
  if (working) {
    if (auto restored = restore_viewport_file(input, extension, *working, target); !restored) return restored;
  }
  if (svgz) {
    auto bytes = read_file_text(target);
    if (!bytes) return std::unexpected("Failed to read temporary SVG output: " + bytes.error());
    return write_svgz(*bytes, output);
  }
  return {};
}

Result<void> trace_raster_to_svg(const std::string& input, std::string_view extension, const std::string& output,
                                 std::string_view format, const std::optional<std::vector<std::string>>& args) {
  // Options are read before any file is made, so bad arguments end the call with nothing to clean
  // up.
  auto options = VXL_TRY(read_trace_options(args.value_or(Items{})));
  auto size = read_image_size(input, extension);
  if (!size) return std::unexpected("Could not inspect vector input " + input + ": " + size.error());

  // A side of exactly 1600 is still traced directly; one over the limit is enough to scale both.
  bool oversized = size->width > kWorkingRasterSide || size->height > kWorkingRasterSide;
  // The tracer reads a JPEG's pixels as stored: a turned one is traced from an upright copy.
  bool turned = false;
  if (extension == "jpg" || extension == "jpeg") {
    auto bytes = read_file_text(input);
    if (!bytes) return std::unexpected("Could not read vector input " + input + ": " + bytes.error());
    turned = jpeg_orientation(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size())) != 1;
  }
  std::optional<std::string> working;
  if (oversized || turned || extension == "webp") {
    auto image = decode_image(input, extension);
    if (!image) return std::unexpected("Could not decode vector input " + input + ": " + image.error());
    if (oversized) {
      // The smaller ratio keeps both sides within the limit: 4000 × 3000 gives min(0.4, 0.533) =
      // 0.4, hence 1600 × 1200. The floor of 1 matters for thin images: 10000 × 2 gives 0.16, and
      // 0.32 would round to a height of 0.
      double r = std::min(static_cast<double>(kWorkingRasterSide) / size->width,
                          static_cast<double>(kWorkingRasterSide) / size->height);
      auto w = static_cast<std::uint32_t>(std::max(1.0, std::round(size->width * r)));
      auto h = static_cast<std::uint32_t>(std::max(1.0, std::round(size->height * r)));
      *image = resize_triangle(*image, w, h);
    }
    auto path = temp_path("vectorize-working-", ".png");
    // `working` is not set yet, so the removal at the end would miss a partly written file; it is
    // removed here instead.
    if (auto saved = write_png_file(*image, path); !saved) {
      remove_quietly(path);
      return std::unexpected("Could not prepare normalized vector input " + input + ": " + saved.error());
    }
    working = path;
  }

  bool svgz = format == "svgz";
  std::string target = svgz ? temp_path("vectorize-", ".svg") : output;
  Result<void> result;
  // The outcome is kept in `result` instead of being returned at once, so that a failed trace and
  // a failed finish both reach the removals below. A working copy is read as PNG whatever the
  // source was.
  if (auto traced = trace_file(working.value_or(input), working ? "png" : extension, target, options); !traced) {
    result = std::unexpected("Vectorizer conversion failed: " + traced.error());
  } else {
    result = finish_trace(input, extension, working, target, output, svgz);
  }
  // Only for SVGZ is `target` a temporary file; for plain SVG it is the caller's output and must
  // stay.
  if (svgz) remove_quietly(target);
  if (working) remove_quietly(*working);
  return result;
}

}  // namespace

// The case is kept, so "photo.tar.PNG" gives "PNG" and the caller lowercases it. A name ending in
// a dot gives an empty extension rather than none, which run_vector_conversion then refuses as
// unsupported.
std::optional<std::string> source_extension(const std::string& path) {
  auto name = std::filesystem::path(path).filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  auto extension = name.substr(dot + 1);
  if (!platform::is_valid_utf8(extension)) return std::nullopt;
  return extension;
}

// For a 4000 × 3000 source traced at 1600 × 1200, the root gets width="4000" height="3000"
// viewBox="0 0 1600 1200". Rounding can leave the two shapes slightly unequal (3000 × 1001 is
// traced at 1600 × 534), so preserveAspectRatio="none" lets each axis stretch by its own factor
// and fill the display size without margins.
Result<std::string> restore_traced_viewport(std::string_view svg, ImageSize source, ImageSize working) {
  auto root = svg.find("<svg ");
  if (root == std::string_view::npos) return std::unexpected(std::string("Traced output is missing its SVG root"));
  auto close = svg.find('>', root);
  if (close == std::string_view::npos) return std::unexpected(std::string("Traced SVG root is incomplete"));
  // The search stays inside the root tag so that equal attributes on an inner element are not
  // taken for it. `at` therefore counts from the tag's start, and `root` is added back below.
  auto tag = svg.substr(root, close - root);
  auto wanted = size_attributes(working);
  auto at = tag.find(wanted);
  if (at == std::string_view::npos) {
    return std::unexpected(std::string("Traced SVG dimensions do not match the working raster"));
  }
  std::string restored(svg.substr(0, root + at));
  restored += size_attributes(source) + " viewBox=\"0 0 " + std::to_string(working.width) + " " +
              std::to_string(working.height) + "\" preserveAspectRatio=\"none\"";
  restored += svg.substr(root + at + wanted.size());
  return restored;
}

// Moving the image picks the overload that may consume its pixels, which are not needed again
// here. The file is written only after decoding and tracing have both succeeded.
Result<void> trace_file(const std::string& image_path, std::string_view extension, const std::string& svg_path,
                        const TraceOptions& options) {
  auto image = VXL_TRY(decode_image(image_path, extension));
  auto svg = VXL_TRY(trace(std::move(image), options));
  return write_file_bytes(svg_path, svg);
}

// `args` reaches only the tracing route; conversions from SVG ignore it. Pairs that match no
// branch, such as PNG to PNG, fall through to the refusal at the end.
Result<void> run_vector_conversion(const std::string& input, const std::string& output, const std::string& format,
                                   const std::optional<std::vector<std::string>>& args) {
  auto found = source_extension(input);
  if (!found) return std::unexpected("Could not determine file extension for " + input);
  auto extension = unicode_lower(*found);
  auto target = unicode_lower(format);

  if (is_svg(extension) && (target == "svg" || target == "svgz")) {
    auto document = VXL_TRY(read_svg_source(input, extension));
    if (target == "svgz") return write_svgz(document, output);
    if (auto written = write_file_bytes(output, document); !written) {
      return std::unexpected("Failed to write SVG file " + output + ": " + written.error());
    }
    return {};
  }
  if (is_svg(extension) && is_rendered_raster(target)) return render_svg_to_raster(input, extension, output, target);
  if (is_traced_raster(extension) && is_svg(target)) return trace_raster_to_svg(input, extension, output, target, args);
  return std::unexpected("Unsupported vector conversion: " + extension + " to " + target);
}

}  // namespace vxl::vector
