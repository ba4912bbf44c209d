#pragma once
// The one entry of the native vector conversions: SVG or SVGZ copied, compressed, decompressed
// or rendered to PNG, JPEG or WebP, and PNG, JPEG or WebP traced into SVG or SVGZ. The target
// kind comes from `format` alone; the output path's own extension is never looked at. Working
// files go to the process's temporary folder and are gone when the call returns.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vector/raster_image.hpp"
#include "vector/trace_options.hpp"
#include "platform/result.hpp"

namespace vxl::vector {

// Sources wider or taller than this are traced through a scaled working raster.
inline constexpr std::uint32_t kWorkingRasterSide = 1600;

[[nodiscard]] Result<void> run_vector_conversion(const std::string& input, const std::string& output,
                                                 const std::string& format,
                                                 const std::optional<std::vector<std::string>>& args);

// The tracer over files: the image at `image_path` (decoded as `extension` says) traced into a
// complete SVG document at `svg_path`.
[[nodiscard]] Result<void> trace_file(const std::string& image_path, std::string_view extension,
                                      const std::string& svg_path, const TraceOptions& options);

// The root tag's width="<working>" height="<working>" replaced by the source's size with a
// viewBox of the working size, so the traced drawing displays at the source's own size.
[[nodiscard]] Result<std::string> restore_traced_viewport(std::string_view svg, ImageSize source, ImageSize working);

// Text after the last "." of the final path component; none without one (or only a leading one)
// or when it is not valid UTF-8.
std::optional<std::string> source_extension(const std::string& path);

}  // namespace vxl::vector
