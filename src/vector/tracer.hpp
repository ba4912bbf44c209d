#pragma once
// The bitmap-to-vector tracer: an RGBA image in, a complete SVG document out.
//
// Pixels are grouped into regions of one colour (black-and-white: ink and paper by lightness,
// ink touching at a corner counted as one area, ink_outlines.hpp; colour: channels cut to
// `color_precision` bits, 4-connected areas of one cut colour), then neighbours closer than
// `layer_difference` (colour) and areas smaller than `filter_speckle` squared merged into their
// closest neighbour, smallest first. Each region's outline is followed along the pixel edges and
// written as the curve mode asks (trace_curves.hpp): the pixel staircase, a polygon through the
// staircase's edge midpoints, or a spline smoothed from that polygon and fitted with few cubic
// pieces. Stacked output draws whole outlines from the largest down, so shapes lie on the ones
// around them without seams; cutout output cuts every hole out, so no shape covers another.
// Coordinates are rounded to `path_precision` decimals and written as relative steps
// (path_data.hpp).
//
// The root tag is `<svg width="W" height="H" ...>` with no viewBox of its own, so that a caller
// can give the document another display size.
#include <expected>
#include <string>

#include "vector/raster_image.hpp"
#include "vector/trace_options.hpp"
#include "platform/result.hpp"

namespace vxl::vector {

[[nodiscard]] Result<std::string> trace(const Image& image, const TraceOptions& options);
// The same, free to use the image's pixel memory for its own work: the image is left without
// pixels (its size stays).
[[nodiscard]] Result<std::string> trace(Image&& image, const TraceOptions& options);

}  // namespace vxl::vector
