#pragma once
// Pixel-format rules for AVIF transparency and the filter graph that joins the two video streams
// of an AVIF source (colour image [0:v:0], gray alpha image [0:v:1]) into one stream with an
// alpha plane. Pure text functions, no errors: unknown formats fall to each rule's default.
#include <string>
#include <string_view>
#include <vector>

namespace vxl::media {

bool pixel_format_has_alpha(std::string_view format);
// The format with an alpha plane that corresponds to format ("yuv420p" -> "yuva420p").
std::string avif_alpha_pixel_format(std::string_view format);

struct AlphaMergeGraph {
  std::string graph;         // unlabelled output: the caller appends a label or ",<filters>"
  std::string alpha_format;  // the pixel format of the joined stream
};

// formats holds at least two entries (stream 0, then stream 1 of input 0). keep_colour keeps the
// source's colour family, depth, range and colour space (for an AVIF output); otherwise the
// joined stream is 16-bit planar GBR.
AlphaMergeGraph avif_source_alpha_graph(const std::vector<std::string>& formats, std::string_view header_text,
                                        bool keep_colour);

}  // namespace vxl::media
