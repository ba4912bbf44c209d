#pragma once
// SVG and SVGZ drawn at their own size into RGBA pixels and encoded as PNG, JPEG or WebP. The
// document's references are resolved against its own folder, and only files inside that folder
// are loaded: links to other places on the disk or to the network are not followed.
#include <expected>
#include <string>
#include <string_view>

#include "vector/raster_image.hpp"
#include "platform/result.hpp"

namespace vxl::vector {

// Raster side from a document length in pixels: nearest whole number (halves away from zero),
// saturating at the unsigned 32-bit range, 0 raised to 1.
std::uint32_t raster_side(double pixels);

// Parses and draws `document` (SVG text). `source_path` names the document in messages and
// gives the folder its references resolve against (none when it has no folder part).
[[nodiscard]] Result<Image> render_svg_document(std::string_view document, const std::string& source_path);

// `extension` and `format` lower-cased; format is png, jpg, jpeg or webp.
[[nodiscard]] Result<void> render_svg_to_raster(const std::string& source_path, std::string_view extension,
                                                const std::string& output_path, std::string_view format);

}  // namespace vxl::vector
