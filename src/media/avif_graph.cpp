/*
 * Derives pixel formats with alpha and writes the filter text that joins a colour stream and a
 * gray alpha stream. The deeper of the two streams decides the path: two 8-bit streams use a short
 * alphamerge, anything deeper is converted to one common planar format and joined plane by plane.
 * On the deep path the colour tags come either from fixed GBR values or from the header text.
 * Everything is computed from the arguments, so calls are independent of each other.
 */
#include "media/avif_graph.hpp"

#include <array>
#include <fmt/format.h>

#include "media/text.hpp"
#include "platform/utf8.hpp"

namespace vxl::media {
namespace {

// Works on the digits in the name: "rgba64le" has 64 bits per pixel and so 16 per channel,
// "yuv420p10le" gives 10, and a name without a match counts as 8.
int bit_depth(std::string_view f) {
  if (f.find("64") != std::string_view::npos || f.find("16") != std::string_view::npos) return 16;
  if (f.find("12") != std::string_view::npos) return 12;
  if (f.find("10") != std::string_view::npos) return 10;
  return 8;
}

std::string with_replaced(std::string s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text; replacing "yuv" with "yuva" would otherwise find
  // its own result again and never end.
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
  return s;
}

// Only names from this list reach the filter text; any other word in the header leaves the colour
// space "unknown".
constexpr std::array<std::string_view, 13> colour_spaces{
    "gbr",      "bt709",   "fcc",       "bt470bg",           "smpte170m",        "smpte240m", "ycgco",
    "bt2020nc", "bt2020c", "smpte2085", "chroma-derived-nc", "chroma-derived-c", "ictcp"};

struct ColourProperties {
  std::string_view range = "unspecified";
  std::string_view colour_space = "unknown";
};

// The range and colour space that the first video line of the header text states for the
// colour stream: "yuv420p10le(tv, bt709/bt709/bt709, progressive)" gives limited and bt709.
ColourProperties read_colour_properties(std::string_view header_text, std::string_view format) {
  std::string_view line;
  for (auto l : text::log_lines(header_text)) {
    if (l.find(": Video:") != std::string_view::npos) {
      line = l;
      break;
    }
  }
  // The bracket is part of the search text so that "yuv420p" does not match "yuv420p10le(".
  // Without a match the description stays empty and the defaults hold.
  const std::string needle = std::string(format) + "(";
  std::string_view description;
  if (const auto pos = line.find(needle); pos != std::string_view::npos) {
    description = line.substr(pos + needle.size());
    description = description.substr(0, description.find(needle));
    description = description.substr(0, description.find(')'));
  }
  ColourProperties p;
  const auto fields = text::split(description, ',');
  const auto range = platform::trim_white_space(fields[0]);
  if (range == "pc") p.range = "full";
  if (range == "tv") p.range = "limited";
  if (fields.size() > 1) {
    auto space = platform::trim_white_space(fields[1]);
    // A single name and a triple such as "bt709/bt709/bt709" both reduce to the first part. In
    // "(tv, progressive)" the word "progressive" is not in the list and is ignored.
    space = space.substr(0, space.find('/'));
    for (auto name : colour_spaces)
      if (name == space) p.colour_space = name;
  }
  return p;
}

}  // namespace

bool pixel_format_has_alpha(std::string_view f) {
  for (std::string_view prefix : {"rgba", "bgra", "argb", "abgr", "yuva", "gbrap", "ya"})
    if (f.starts_with(prefix)) return true;
  // A palette can hold transparent entries, so pal8 counts as having alpha although it has no
  // alpha plane.
  return f == "pal8";
}

std::string avif_alpha_pixel_format(std::string_view f) {
  // pal8 is let through to the final default, rgba, because the caller needs a format with real
  // alpha samples.
  if (pixel_format_has_alpha(f) && f != "pal8") return std::string(f);
  // This test must precede the "yuv" one, which would turn "yuvj420p" into "yuvaj420p" instead of
  // "yuva420p".
  if (f.starts_with("yuvj")) return "yuva" + std::string(f.substr(4));
  if (f.starts_with("yuv")) return "yuva" + std::string(f.substr(3));
  if (f.starts_with("gbrp")) return "gbrap" + std::string(f.substr(4));
  if (f.starts_with("gray")) return "yuva444p" + std::string(f.substr(4));
  return "rgba";
}

AlphaMergeGraph avif_source_alpha_graph(const std::vector<std::string>& formats, std::string_view header_text,
                                        bool keep_colour) {
  // The caller guarantees two formats; an empty text stands in for a missing one rather than
  // reading past the list.
  const std::string_view colour = !formats.empty() ? std::string_view(formats[0]) : "";
  const std::string_view alpha = formats.size() > 1 ? std::string_view(formats[1]) : "";
  // The larger depth wins so that neither stream loses precision: 8-bit colour with 10-bit alpha
  // gives 10.
  const int d = std::max(bit_depth(colour), bit_depth(alpha));
  if (d == 8) return {"[0:v:0][0:v:1]alphamerge", avif_alpha_pixel_format(colour)};

  std::string_view family = "gbrp";
  int depth = 16;
  ColourProperties properties{"full", "gbr"};
  if (keep_colour) {
    family = colour.starts_with("gbr")      ? "gbrp"
             : colour.starts_with("yuv420") ? "yuv420p"
             : colour.starts_with("yuv422") ? "yuv422p"
                                            : "yuv444p";
    // FFmpeg has no 12-bit planar 4:2:0 format with alpha, so that one is widened to 16 bits.
    depth = family == "yuv420p" && d == 12 ? 16 : d;
    properties = read_colour_properties(header_text, colour);
  }
  const std::string base = fmt::format("{}{}le", family, depth);
  // The base names either family, so just one replacement takes effect: "yuv420p10le" becomes
  // "yuva420p10le" and "gbrp16le" becomes "gbrap16le".
  const std::string alpha_format = with_replaced(with_replaced(base, "gbrp", "gbrap"), "yuv", "yuva");
  // Both streams are brought to the same base format before mergeplanes. Output planes 0 to 2 come
  // from the colour input and plane 3 from plane 0 of the alpha input; the alpha stream is tagged
  // with the chosen range and colour space.
  std::string graph = fmt::format(
      "[0:v:0]format={0}[vxl_avif_input_color];[0:v:1]scale=in_range=full:out_range=full,"
      "format=gray{1}le,format={0},setparams=range={2}:colorspace={3}[vxl_avif_input_alpha];"
      "[vxl_avif_input_color][vxl_avif_input_alpha]mergeplanes=map0s=0:map0p=0:map1s=0:map1p=1:"
      "map2s=0:map2p=2:map3s=1:map3p=0:format={4}",
      base, depth, properties.range, properties.colour_space, alpha_format);
  return {std::move(graph), alpha_format};
}

}  // namespace vxl::media
