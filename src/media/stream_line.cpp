/*
 * Picks the facts of one video stream out of an FFmpeg header line by searching for fixed markers
 * and word shapes. The line is cut at its video marker: the part before gives the stream index,
 * the part after is the description that the other readers search independently. Without a marker,
 * index or codec there is no record; other facts may stay absent. Aspect ratios are checked
 * hardest: they have to pair up, agree with each other and fit the frame size if one was found, or
 * they are reported as invalid.
 */
#include "media/stream_line.hpp"

#include "media/text.hpp"
#include "platform/utf8.hpp"

namespace vxl::media {
namespace {

using u128 = unsigned __int128;

constexpr std::string_view video_marker = ": Video:";

// Two products agree when they differ by at most one part in 2000 of the larger.
bool products_agree(u128 p, u128 q) {
  // Subtracts the smaller from the larger, since unsigned values would wrap. For 853x480 at 1:1
  // and 16:9 the products are 7677 and 7680: 3 * 2000 is 6000, not above 7680, so they agree. At
  // 852 wide the first is 7668, and 12 * 2000 is too much.
  const u128 difference = p > q ? p - q : q - p;
  return difference * 2000 <= (p > q ? p : q);
}

bool ratio_less(const ParsedRatio& x, const ParsedRatio& y) {
  // Cross-multiplication compares without rounding. It needs denominators above zero, which
  // parse_ratio ensures, and two 32-bit factors fit in 64 bits.
  return static_cast<std::uint64_t>(x.numerator) * y.denominator <
         static_cast<std::uint64_t>(y.numerator) * x.denominator;
}

// Every two ratios of the list agree. The tolerance is relative, so the pair that differs most
// is the smallest against the largest: checking that one pair is exact and keeps a line with many
// markers linear.
bool ratios_agree(const std::vector<ParsedRatio>& ratios) {
  if (ratios.size() < 2) return true;
  const ParsedRatio* low = &ratios[0];
  const ParsedRatio* high = &ratios[0];
  for (const auto& r : ratios) {
    if (ratio_less(r, *low)) low = &r;
    if (ratio_less(*high, r)) high = &r;
  }
  return products_agree(static_cast<u128>(low->numerator) * high->denominator,
                        static_cast<u128>(high->numerator) * low->denominator);
}

std::vector<std::size_t> marker_positions(std::string_view s, std::string_view marker) {
  std::vector<std::size_t> positions;
  for (std::size_t pos = s.find(marker); pos != std::string_view::npos; pos = s.find(marker, pos + marker.size()))
    positions.push_back(pos);
  return positions;
}

std::optional<std::vector<ParsedRatio>> parse_ratios(std::string_view description,
                                                     const std::vector<std::size_t>& positions) {
  std::vector<ParsedRatio> ratios;
  ratios.reserve(positions.size());
  for (auto position : positions) {
    auto ratio = parse_ratio(description, position);
    // One unreadable ratio discards the whole list, which makes read_aspect answer invalid.
    if (!ratio) return std::nullopt;
    ratios.push_back(std::move(*ratio));
  }
  return ratios;
}

struct FrameSize {
  std::uint32_t width, height;
};

// The first word shaped digits, x, digits wins; punctuation around it is trimmed, so "[1920x1080]"
// would do as well.
std::optional<FrameSize> find_frame_size(std::string_view description) {
  for (auto field : text::split(description, ',')) {
    for (auto word : text::ascii_words(field)) {
      while (!word.empty() && !text::is_ascii_alnum(word.front())) word.remove_prefix(1);
      while (!word.empty() && !text::is_ascii_alnum(word.back())) word.remove_suffix(1);
      const auto x = word.find('x');
      if (x == std::string_view::npos) continue;
      const auto w = word.substr(0, x), h = word.substr(x + 1);
      // parse_u32 accepts a leading "+", which the size rule does not: only digits.
      if (w.starts_with('+') || h.starts_with('+')) continue;
      const auto width = text::parse_u32(w), height = text::parse_u32(h);
      // The zero test also passes over hexadecimal tags: "0x31637661" reads as width 0 and height
      // 31637661.
      if (!width || !height || *width == 0 || *height == 0) continue;
      return FrameSize{*width, *height};
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_pixel_format(std::string_view description) {
  // Takes the second comma-separated field. In "h264 (High), yuv420p(tv, bt709)" that field is
  // "yuv420p(tv", because the comma inside the parentheses cuts it too, and the word then ends at
  // the parenthesis: "yuv420p".
  const auto first = description.find(',');
  if (first == std::string_view::npos) return std::nullopt;
  auto field = description.substr(first + 1);
  field = field.substr(0, field.find(','));
  field = platform::trim_white_space(field);
  std::size_t end = 0;
  while (end < field.size() && !text::is_ascii_blank(field[end]) && field[end] != '(') ++end;
  const auto format = field.substr(0, end);
  if (format.empty() || format == "none") return std::nullopt;
  for (char c : format)
    if (!text::is_ascii_alnum(c) && c != '_') return std::nullopt;
  return std::string(format);
}

struct Aspect {
  AspectMetadataState state = AspectMetadataState::absent;
  std::optional<std::string> sample, display;
};

Aspect read_aspect(std::string_view description, const std::optional<FrameSize>& size) {
  const auto sar = marker_positions(description, "SAR ");
  const auto dar = marker_positions(description, "DAR ");
  if (sar.empty() && dar.empty()) return {};
  const Aspect invalid{AspectMetadataState::invalid, {}, {}};
  if (sar.size() != dar.size()) return invalid;
  // The markers must alternate, SAR then DAR, so that entry k of both lists belongs to the same
  // pair; aspect_conflicts_with_size relies on this.
  for (std::size_t k = 0; k < sar.size(); ++k) {
    if (!(sar[k] < dar[k])) return invalid;
    if (k + 1 < sar.size() && !(dar[k] < sar[k + 1])) return invalid;
  }
  const auto sample = parse_sample_aspect_ratio(description, sar);
  const auto display = parse_display_aspect_ratio(description, dar);
  if (!sample || !display) return invalid;
  if (!ratios_agree(*sample) || !ratios_agree(*display)) return invalid;
  // Without a frame size this check is skipped and the ratios stand on their own.
  if (size && aspect_conflicts_with_size(*sample, *display, size->width, size->height)) return invalid;
  // The pairs agree within the tolerance here, but their texts can differ; the last pair written
  // is the one kept. back() is valid because both lists hold an entry.
  return {AspectMetadataState::explicit_, sample->back().text, display->back().text};
}

}  // namespace

std::optional<std::string> parse_stream_index(std::string_view line, std::size_t marker) {
  // Below 8 the unsigned marker - 8 would wrap, and a start past the end of the line would make
  // substr throw.
  if (marker < 8 || marker > line.size()) return std::nullopt;
  auto index = platform::trim_white_space(line.substr(8, marker - 8));
  index = index.substr(0, index.find_first_of("[("));
  index = platform::trim_white_space(index);
  if (index.empty()) return std::nullopt;
  for (char c : index)
    if (!text::is_ascii_digit(c) && c != ':') return std::nullopt;
  return std::string(index);
}

std::optional<std::string> parse_codec_token(std::string_view description) {
  description = platform::trim_white_space_start(description);
  std::size_t end = 0;
  while (end < description.size() && !text::is_ascii_blank(description[end]) && description[end] != ',') ++end;
  const auto codec = description.substr(0, end);
  if (codec.empty()) return std::nullopt;
  for (char c : codec)
    if (!text::is_ascii_alnum(c) && c != '+' && c != '-' && c != '.' && c != '_') return std::nullopt;
  return std::string(codec);
}

// Reads the word right before the first occurrence of the marker: "29.97" in "29.97 fps". A word
// such as "90k" is no decimal and gives nothing; later occurrences are not tried. Zero passes here
// and is dropped by the caller.
std::optional<double> parse_stream_rate(std::string_view description, std::string_view marker) {
  const auto pos = description.find(marker);
  if (pos == std::string_view::npos) return std::nullopt;
  const auto word = text::last_ascii_word(description.substr(0, pos));
  if (!word) return std::nullopt;
  const auto value = text::parse_decimal(*word);
  if (!value || *value < 0) return std::nullopt;
  return value;
}

std::optional<ParsedRatio> parse_ratio(std::string_view description, std::size_t marker, std::size_t marker_length) {
  if (marker + marker_length > description.size()) return std::nullopt;
  auto word = text::first_ascii_word(description.substr(marker + marker_length));
  if (!word) return std::nullopt;
  auto w = *word;
  while (!w.empty() && (w.back() == ',' || w.back() == ';' || w.back() == ']')) w.remove_suffix(1);
  // Exactly one colon is accepted: "16:9]," has been trimmed to "16:9" by now, while "16" and
  // "1:2:3" are refused.
  const auto colon = w.find(':');
  if (colon == std::string_view::npos || w.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  const auto n = w.substr(0, colon), d = w.substr(colon + 1);
  if (n.starts_with('+') || d.starts_with('+')) return std::nullopt;  // digits only
  const auto numerator = text::parse_u32(n), denominator = text::parse_u32(d);
  if (!numerator || !denominator || *numerator == 0 || *denominator == 0) return std::nullopt;
  return ParsedRatio{std::string(w), *numerator, *denominator};
}

std::optional<std::vector<ParsedRatio>> parse_sample_aspect_ratio(std::string_view description,
                                                                  const std::vector<std::size_t>& positions) {
  return parse_ratios(description, positions);
}

std::optional<std::vector<ParsedRatio>> parse_display_aspect_ratio(std::string_view description,
                                                                   const std::vector<std::size_t>& positions) {
  return parse_ratios(description, positions);
}

bool aspect_conflicts_with_size(const std::vector<ParsedRatio>& sample, const std::vector<ParsedRatio>& display,
                                std::uint32_t width, std::uint32_t height) {
  const auto n = sample.size() < display.size() ? sample.size() : display.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Width/height times the sample ratio should equal the display ratio; multiplying out avoids
    // division. 720x576 with 64:45 and 16:9 gives 720 * 64 * 9 = 414720 and 576 * 45 * 16 =
    // 414720. Three 32-bit factors can take 96 bits, hence the 128-bit type, which leaves room for
    // the factor 2000.
    const u128 p = static_cast<u128>(width) * sample[k].numerator * display[k].denominator;
    const u128 q = static_cast<u128>(height) * sample[k].denominator * display[k].numerator;
    if (!products_agree(p, q)) return true;
  }
  return false;
}

std::optional<VideoStreamDetails> parse_video_stream_line(std::string_view line) {
  const auto marker = line.find(video_marker);
  if (marker == std::string_view::npos) return std::nullopt;
  const auto description = platform::trim_white_space(line.substr(marker + video_marker.size()));
  auto index = parse_stream_index(line, marker);
  if (!index) return std::nullopt;
  auto codec = parse_codec_token(description);
  if (!codec) return std::nullopt;

  VideoStreamDetails details;
  details.streamIndex = std::move(*index);
  details.codec = std::move(*codec);
  details.pixelFormat = find_pixel_format(description);
  const auto size = find_frame_size(description);
  if (size) details.width = size->width, details.height = size->height;

  // The fallback runs only when no fps value could be read. "0 fps" is a value, so it leaves the
  // frame rate absent without looking at tbr.
  auto rate = parse_stream_rate(description, " fps");
  if (!rate) rate = parse_stream_rate(description, " tbr");
  if (rate && *rate > 0) details.frameRate = rate;

  auto aspect = read_aspect(description, size);
  details.aspectMetadataState = aspect.state;
  details.sampleAspectRatio = std::move(aspect.sample);
  details.displayAspectRatio = std::move(aspect.display);
  return details;
}

}  // namespace vxl::media
