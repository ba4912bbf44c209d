/*
 * Keeps transparency in an FFmpeg argument list by inspecting the list, reading pixel formats out
 * of FFmpeg's header text and building a new list. Formats are used by position: the first
 * describes the colour stream, the second, if it is gray, the alpha stream of an AVIF input. A
 * list that needs no change comes back as an equal copy. Otherwise the merge graph goes in front
 * of the user's own filter graph, or is joined with the collected simple video filters into one
 * new graph whose results are mapped explicitly. No state is kept between calls.
 */
#include "media/avif_args.hpp"

#include <bit>

#include "media/avif_graph.hpp"
#include "media/text.hpp"
#include "platform/path_names.hpp"
#include "platform/utf8.hpp"
#include "media/vpx_decoder.hpp"
#include "platform/result.hpp"

namespace vxl::media {
namespace {

constexpr std::string_view graph_error = "The custom AVIF filter graph must explicitly preserve the alpha stream";
constexpr std::string_view missing_graph = "Missing FFmpeg filter graph";
constexpr std::string_view mapping_error = "The custom AVIF stream mapping must explicitly preserve transparency";

bool is_avif(std::string_view path) {
  const auto extension = platform::file_extension(path);
  // An extension that is not valid UTF-8 changes under lossy decoding and so counts as not AVIF.
  if (!extension || platform::decode_utf8_lossy(*extension) != *extension) return false;
  return text::iequals_ascii(*extension, "avif");
}

bool replace_all(std::string& s, std::string_view from, std::string_view to) {
  bool replaced = false;
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
    replaced = true;
  }
  return replaced;
}

// AV1 stores at most 12 bits per sample, so deeper sources end at gray12le: "rgba64be" contains
// "64" and gives gray12le, "yuva420p10le" gives gray10le, "yuva420p" gives gray.
std::string alpha_gray_format(std::string_view source_format) {
  for (std::string_view deep : {"16", "64", "12"})
    if (source_format.find(deep) != std::string_view::npos) return "gray12le";
  if (source_format.find("10") != std::string_view::npos) return "gray10le";
  return "gray";
}

// FFmpeg's plane extraction takes deep formats only in the machine's own byte order: a 16-bit
// PNG decodes to big-endian RGBA (rgba64be), which is turned into its little-endian twin first.
std::string in_native_byte_order(std::string format) {
  constexpr std::string_view foreign = std::endian::native == std::endian::little ? "be" : "le";
  constexpr std::string_view own = std::endian::native == std::endian::little ? "le" : "be";
  // The digit test limits the swap to names that state a size: on a little-endian machine
  // "rgba64be" becomes "rgba64le".
  if (format.ends_with(foreign) && format.find_first_of("0123456789") != std::string::npos)
    format.replace(format.size() - 2, 2, own);
  return format;
}

}  // namespace

std::optional<std::string> video_stream_pixel_format(std::string_view line) {
  const auto marker = line.find(": Video:");
  if (marker == std::string_view::npos) return std::nullopt;
  std::string flat;
  int depth = 0;
  // Details in parentheses are dropped before splitting because they hold commas of their own:
  // "yuv420p(tv, bt709), 64x48" would otherwise break apart inside the format.
  for (char c : line.substr(marker + 8)) {
    if (c == '(')
      ++depth;
    else if (c == ')')
      --depth;
    else if (depth == 0)
      flat += c;
  }
  const auto fields = text::split(flat, ", ");
  // The format is the field right before the frame size: " vp9 , yuva420p, 320x240, 25 fps"
  // matches at i = 1 and gives "yuva420p".
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    // Only the first word is tested, since an aspect ratio may follow the size, as in "320x240
    // [SAR 1:1 DAR 4:3]".
    const auto words = text::white_space_words(fields[i + 1]);
    if (words.empty()) continue;
    const auto x = words.front().find('x');
    if (x == std::string_view::npos) continue;
    if (!text::parse_u32(words.front().substr(0, x)) || !text::parse_u32(words.front().substr(x + 1))) continue;
    const auto field = fields[i];
    return std::string(platform::trim_white_space(field.substr(0, field.find('('))));
  }
  return std::nullopt;
}

// Lines without a readable size leave no gap, so a position in the result need not equal the
// stream number.
std::vector<std::string> header_video_pixel_formats(std::string_view header_text) {
  const auto before_output = header_text.substr(0, header_text.find("Output #"));
  std::vector<std::string> formats;
  for (auto line : text::log_lines(before_output))
    if (auto format = video_stream_pixel_format(line)) formats.push_back(std::move(*format));
  return formats;
}

Result<std::vector<std::string>> rewrite_avif_alpha_args(const std::vector<std::string>& args,
                                                         std::string_view header_text) {
  const std::size_t n = args.size();
  std::size_t inputs = 0, first_input = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (args[i] != "-i") continue;
    if (inputs++ == 0) first_input = i;
  }
  // The first "-i" needs both a value and a separate last argument behind it; this also keeps the
  // index reads below inside the list.
  if (inputs == 0 || first_input + 2 >= n) return args;
  const std::string& output = args[n - 1];
  if (output == "-" || output.starts_with("pipe:")) return args;

  const bool input_avif = is_avif(args[first_input + 1]);
  const bool output_avif = is_avif(output);
  if (!input_avif && !output_avif) return args;

  const auto formats = header_video_pixel_formats(header_text);
  const bool alpha_plane = input_avif && formats.size() == 2 && formats[1].starts_with("gray");
  const bool alpha_format = !formats.empty() && pixel_format_has_alpha(formats[0]);
  // A VP8/VP9 source can report a format without alpha while the header text still makes
  // vpx_decoder_args ask for an alpha-capable decoder.
  const bool vpx_alpha = !alpha_format && !vpx_decoder_args(header_text).empty();
  if (!alpha_plane && !(output_avif && (alpha_format || vpx_alpha))) return args;

  // This must come before the graph checks: a list rewritten earlier holds -filter_complex and
  // would otherwise be refused or wrapped a second time.
  for (const auto& a : args)
    if (a.find(avif_label_prefix) != std::string::npos) return args;

  for (std::size_t q = 0; q < n; ++q) {
    if (args[q] != "-lavfi" && args[q] != "-filter_complex") continue;
    // Only an alpha stream going to a non-AVIF output can be merged ahead of a user's graph; an
    // AVIF output needs two mapped streams, which cannot be derived from a graph of unknown shape.
    if (!alpha_plane || output_avif) return std::unexpected(std::string(graph_error));
    if (q + 1 >= n) return std::unexpected(std::string(missing_graph));
    std::string graph = args[q + 1];
    bool named = replace_all(graph, "[0:v:0]", "[vxl_avif_rgba]");
    // The |= form runs each replacement even after an earlier hit, so mixed spellings are all
    // redirected: "[0:v]hflip[v]" becomes "[vxl_avif_rgba]hflip[v]".
    named |= replace_all(graph, "[0:v]", "[vxl_avif_rgba]");
    named |= replace_all(graph, "[0:0]", "[vxl_avif_rgba]");
    if (!named) return std::unexpected(std::string(graph_error));
    auto rewritten = args;
    rewritten[q + 1] = avif_source_alpha_graph(formats, header_text, false).graph + "[vxl_avif_rgba];" + graph;
    return rewritten;
  }

  // The code below adds its own -map entries for input 0, so further inputs or a user's -map are
  // refused rather than combined with them.
  if (inputs != 1) return std::unexpected(std::string(mapping_error));
  for (const auto& a : args)
    if (a == "-map") return std::unexpected(std::string(mapping_error));

  std::vector<std::string> out;
  std::vector<std::string> user_filters;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const auto& a = args[i];
    // A filter option standing right before the output has no value of its own; it stays an
    // ordinary element and FFmpeg reports the broken list.
    if ((a == "-vf" || a == "-filter:v" || a == "-filter:v:0") && i + 2 < n) {
      // Simple filters are taken out of the list because FFmpeg rejects them on a stream fed by
      // -filter_complex; they rejoin the chain below in their original order.
      user_filters.push_back(args[++i]);
      continue;
    }
    out.push_back(a);
  }

  // A VP8/VP9 source whose header line shows no frame size has no readable pixel format; its
  // libvpx decoder delivers yuva420p, so that is what the chain starts from.
  const std::string first_format = formats.empty() ? "yuva420p" : formats[0];
  std::string source_chain, stream_format;
  if (alpha_plane) {
    auto merge = avif_source_alpha_graph(formats, header_text, output_avif);
    source_chain = std::move(merge.graph) + ",";
    stream_format = std::move(merge.alpha_format);
  } else {
    source_chain = "[0:v:0]";
    stream_format = avif_alpha_pixel_format(first_format);
  }
  std::string user_chain;
  for (const auto& f : user_filters) user_chain += f + ",";

  if (!output_avif) {
    out.push_back("-filter_complex");
    // The null filter passes frames through and gives the trailing comma something to join, so the
    // chain stays valid without user filters.
    out.push_back(source_chain + user_chain + "null[vxl_avif_video]");
    out.push_back("-map");
    out.push_back("[vxl_avif_video]");
  } else {
    const std::string& alpha_source = alpha_plane ? formats[1] : first_format;
    out.push_back("-filter_complex");
    // The format step comes after the user's filters because alphaextract needs an alpha plane,
    // which they may have dropped. A yuva420p source with "hflip" starts as
    // "[0:v:0]hflip,format=yuva420p,split".
    out.push_back(source_chain + user_chain + "format=" + in_native_byte_order(stream_format) +
                  ",split[vxl_avif_color][vxl_avif_mask];[vxl_avif_mask]alphaextract,"
                  "setparams=colorspace=bt709:range=full[vxl_avif_alpha]");
    // The map order matters: colour becomes video stream 0 and alpha stream 1, which the ":v:1"
    // options address.
    for (const char* a : {"-map", "[vxl_avif_color]", "-map", "[vxl_avif_alpha]", "-pix_fmt:v:1"}) out.push_back(a);
    out.push_back(alpha_gray_format(alpha_source));
    for (const char* a : {"-crf:v:1", "0", "-colorspace:v:1", "bt709", "-color_range:v:1", "pc"}) out.push_back(a);
  }
  out.push_back(output);
  return out;
}

}  // namespace vxl::media
