/*
 * Turns a conversion's option strings into one TraceOptions record, or into the message of the
 * first option found unreadable. A preset row fills five fields, then single options that are
 * present replace their own field. Lookups go through find_vector_option, which scans the item
 * list anew and returns raw text; the parse functions trim that text, read it with the strict
 * number readers of the unnamed namespace and check the bounds. An absent option travels as an
 * empty optional, distinct from an error, so its field keeps what it had.
 */
#include "vector/trace_options.hpp"

#include <charconv>
#include <cmath>
#include <memory>

#include "platform/utf8.hpp"
#include "vector/svg_libraries.hpp"
#include "platform/result.hpp"

namespace vxl::vector {

namespace {

// Names must be stored in lower case with underscores, because read_trace_options brings the
// requested name into that form and then compares it exactly.
struct Preset {
  std::vector<std::string_view> names;
  // The tracer squares this into an area, so 4 stands for 16 pixels and 10 for 100.
  std::uint64_t filter_speckle;
  // color_precision counts the high bits kept per channel: 6 drops the low 2 bits and leaves 64
  // levels. corner_threshold is in degrees.
  std::int32_t color_precision, layer_difference, corner_threshold;
  ColorMode color_mode;
};

// The first row has to stay the default, since it is used when no preset is given. The table is
// built on the first call and lives until the program ends, so a pointer to a row stays valid.
const std::vector<Preset>& presets() {
  static const std::vector<Preset> table = {
      {{"", "default", "balanced", "standard"}, 4, 6, 16, 60, ColorMode::Color},
      {{"bw", "binary", "black_white", "black_and_white"}, 4, 6, 16, 60, ColorMode::BlackAndWhite},
      {{"logo", "clean", "clean_logo"}, 8, 8, 16, 75, ColorMode::Color},
      {{"photo", "smooth_photo"}, 10, 8, 48, 180, ColorMode::Color},
      {{"poster"}, 4, 8, 16, 60, ColorMode::Color},
  };
  return table;
}

std::string trimmed(std::string_view value) { return std::string(platform::trim_white_space(value)); }
// The form in which option words are compared: " Pixel " becomes "pixel".
std::string word(std::string_view value) { return unicode_lower(platform::trim_white_space(value)); }

// Bounds in their shortest decimal form: "3.5", "10".
std::string shortest(double value) {
  // The shortest form of a double takes at most 24 characters, so the conversion cannot run out of
  // room. to_chars writes no terminating zero, hence the string built from both ends.
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string range_message(std::string_view label, const std::string& min, const std::string& max) {
  return std::string(label) + " must be between " + min + " and " + max;
}

// An optional "+" and ASCII digits only, fitting `max`.
std::optional<std::uint64_t> unsigned_whole(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests value * 10 + digit > max without computing it, as the product could wrap. With max
    // 2147483647 and value 214748364, digit 7 gives a limit of 214748364 and passes, while digit 8
    // gives 214748363 and is refused. max must be at least 9, or max - digit could wrap.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::int32_t> signed_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The negative side reaches one further, so that -2147483648, the lowest 32-bit value, can be
  // read.
  auto magnitude = unsigned_whole(text, negative ? 2147483648ULL : 2147483647ULL);
  // unsigned_whole accepts a "+" of its own, so without the second test "-+5" and "++5" would pass
  // as numbers.
  if (!magnitude || (!text.empty() && text.front() == '+')) return std::nullopt;
  // Negated in 64 bits, because 2147483648 has no positive 32-bit counterpart.
  return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(*magnitude))
                  : static_cast<std::int32_t>(*magnitude);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Ignores case for ASCII letters only; other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Decimal text as the standard text-to-double reading takes it: sign, digits with a fraction
// and exponent, or inf, infinity and nan in any case; hexadecimal and "nan(...)" are refused.
std::optional<double> decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    // The sign is kept aside and put back at the end, since from_chars accepts no leading "+".
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (iequals(text, "inf") || iequals(text, "infinity")) return negative ? -INFINITY : INFINITY;
  if (iequals(text, "nan")) return NAN;
  // What remains must be digits, a point or an exponent: no second sign, no "nan(...)".
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The whole text must be used up: "4px" stops after the 4 and is refused, and so is a lone ".".
  // Testing this before the range error keeps trailing characters from slipping through with an
  // overflowing number.
  if (end != text.data() + text.size()) return std::nullopt;
  // Beyond the range of a double: infinity or zero as strtod has it, out of bounds either way.
  if (error == std::errc::result_out_of_range) return NAN;
  if (error != std::errc()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

// ASCII text (every option word and extension in practice) is lowered here; only text beyond
// it needs GLib's case tables, loaded then.
std::string unicode_lower(std::string_view text) {
  std::string ascii(text);
  bool beyond_ascii = false;
  for (char& c : ascii) {
    c = ascii_lower(c);
    // char may be signed, so the byte is compared as unsigned; otherwise bytes from 0x80 up could
    // count as negative and be missed.
    beyond_ascii = beyond_ascii || static_cast<unsigned char>(c) >= 0x80;
  }
  if (!beyond_ascii) return ascii;
  auto api = glib();
  // Without GLib the text comes back as it was given, with its ASCII capitals too.
  if (!api) return std::string(text);
  // The result is GLib's own allocation and has to be released by the g_free of the same function
  // table.
  std::unique_ptr<gchar, decltype(&::g_free)> lowered(
      (*api)->g_utf8_strdown(text.data(), static_cast<gssize>(text.size())), (*api)->g_free);
  return lowered ? std::string(lowered.get()) : std::string(text);
}

// The order of the items decides, not the order of the keys: when two spellings of an option are
// given, the earlier item wins. Names are compared exactly, case included.
std::optional<std::string> find_vector_option(const Items& items, const Keys& keys) {
  auto is_key = [&keys](std::string_view name) {
    for (auto key : keys) {
      if (name == key) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string_view rest = items[i];
    while (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
    // Split at the first "=", so a value may contain further ones: "key=a=b" gives "a=b". An item
    // with "=" never takes its value from the item after it.
    if (auto equals = rest.find('='); equals != std::string_view::npos) {
      if (is_key(rest.substr(0, equals))) return std::string(rest.substr(equals + 1));
      continue;
    }
    if (is_key(rest)) {
      // The next item is taken whatever it looks like, which lets "-key -5" carry a negative
      // number. A key that ends the list counts as absent.
      if (i + 1 < items.size()) return items[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Both bounds are inclusive. An empty optional means the option is absent; an error means it is
// present but unusable.
Result<std::optional<std::uint64_t>> parse_vector_int_option(const Items& items, const Keys& keys,
                                                             std::string_view label, std::uint64_t min,
                                                             std::uint64_t max) {
  auto found = find_vector_option(items, keys);
  if (!found) return std::nullopt;
  // Read against the full 64-bit range first, so that 17 with a maximum of 16 gets the message
  // naming the bounds, while "4.5" or "-1" is reported as not a whole number.
  auto value = unsigned_whole(trimmed(*found), UINT64_MAX);
  if (!value) return std::unexpected(std::string(label) + " must be a whole number");
  if (*value < min || *value > max)
    return std::unexpected(range_message(label, std::to_string(min), std::to_string(max)));
  return value;
}

// Works like parse_vector_int_option but accepts a minus sign, so "-1" gets the range message. A
// fraction such as "4.5" is refused as not a number.
Result<std::optional<std::int32_t>> parse_vector_number_option(const Items& items, const Keys& keys,
                                                               std::string_view label, std::int32_t min,
                                                               std::int32_t max) {
  auto found = find_vector_option(items, keys);
  if (!found) return std::nullopt;
  auto value = signed_integer(trimmed(*found));
  if (!value) return std::unexpected(std::string(label) + " must be a number");
  if (*value < min || *value > max)
    return std::unexpected(range_message(label, std::to_string(min), std::to_string(max)));
  return value;
}

Result<std::optional<double>> parse_length_threshold(const Items& items) {
  constexpr std::string_view label = "Vectorizer segment length";
  constexpr double min = 3.5, max = 10.0;
  auto found = find_vector_option(items, {"vectorize_length_threshold", "vectorize_segment_length"});
  if (!found) return std::nullopt;
  auto value = decimal(trimmed(*found));
  if (!value) return std::unexpected(std::string(label) + " must be a number");
  // Written as a negated "inside" test because comparisons with NaN are false: "nan" and numbers
  // beyond a double's range, which decimal returns as NaN, end here too.
  if (!(*value >= min && *value <= max)) return std::unexpected(range_message(label, shortest(min), shortest(max)));
  return value;
}

// Knows digits only; the word "none" is an error here, and read_trace_options handles it before
// calling.
Result<std::optional<std::uint32_t>> parse_path_precision(const Items& items) {
  constexpr std::string_view label = "Vectorizer path precision";
  auto found = find_vector_option(items, {"vectorize_path_precision"});
  if (!found) return std::nullopt;
  auto value = unsigned_whole(trimmed(*found), UINT32_MAX);
  if (!value) return std::unexpected(std::string(label) + " must be a whole number");
  if (*value > 6) return std::unexpected(range_message(label, "0", "6"));
  return static_cast<std::uint32_t>(*value);
}

Result<TraceOptions> read_trace_options(const Items& items) {
  TraceOptions o;
  const Preset* preset = &presets().front();
  if (auto found = find_vector_option(items, {"vectorize_preset"})) {
    auto name = word(*found);
    for (auto& c : name) {
      // Lets "Clean Logo" and "clean-logo" both find "clean_logo".
      if (c == ' ' || c == '-') c = '_';
    }
    // Cleared so that a name matching no row can be told from the default; an unknown preset is an
    // error, not a fallback.
    preset = nullptr;
    for (const auto& row : presets()) {
      for (auto candidate : row.names) {
        if (candidate == name) preset = &row;
      }
    }
    if (!preset) return std::unexpected("Unknown Vectorizer preset: " + *found);
  }
  // Copied before the single options are read, so those win wherever they stand in the list: the
  // "bw" preset with vectorize_color_mode=color traces in colour. Fields not set here start from
  // the TraceOptions defaults.
  o.filter_speckle = preset->filter_speckle;
  o.color_precision = preset->color_precision;
  o.layer_difference = preset->layer_difference;
  o.corner_threshold = preset->corner_threshold;
  o.color_mode = preset->color_mode;

  if (auto found = find_vector_option(items, {"vectorize_color_mode"})) {
    auto value = word(*found);
    if (value == "color") {
      o.color_mode = ColorMode::Color;
    } else if (value == "bw" || value == "binary" || value == "black_white" || value == "black-and-white") {
      o.color_mode = ColorMode::BlackAndWhite;
    } else {
      return std::unexpected("Unknown Vectorizer color mode: " + value);
    }
  }
  if (auto found = find_vector_option(items, {"vectorize_hierarchical"})) {
    auto value = word(*found);
    if (value == "stacked") {
      o.hierarchical = Hierarchy::Stacked;
    } else if (value == "cutout") {
      o.hierarchical = Hierarchy::Cutout;
    } else {
      return std::unexpected("Unknown Vectorizer hierarchy mode: " + value);
    }
  }
  if (auto found = find_vector_option(items, {"vectorize_mode"})) {
    auto value = word(*found);
    if (value == "none" || value == "pixel") {
      o.mode = CurveMode::Pixel;
    } else if (value == "polygon") {
      o.mode = CurveMode::Polygon;
    } else if (value == "spline") {
      o.mode = CurveMode::Spline;
    } else {
      return std::unexpected("Unknown Vectorizer curve mode: " + value);
    }
  }
  // Passes an error on, leaves the field alone when the option is absent, and otherwise stores the
  // value. The outer test is for the error, the inner one for presence.
  auto take = [](auto& field, auto parsed) -> Result<void> {
    if (!parsed) return std::unexpected(parsed.error());
    if (*parsed) field = **parsed;
    return {};
  };
  // With at most 16, the area the tracer squares from this stays within 256 pixels.
  if (auto r = take(o.filter_speckle,
                    parse_vector_int_option(items, {"vectorize_filter_speckle"}, "Vectorizer speckle filter", 0, 16));
      !r)
    return std::unexpected(r.error());
  if (auto r = take(o.color_precision, parse_vector_number_option(items, {"vectorize_color_precision"},
                                                                  "Vectorizer color precision", 1, 8));
      !r)
    return std::unexpected(r.error());
  if (auto r = take(o.layer_difference,
                    parse_vector_number_option(items, {"vectorize_layer_difference", "vectorize_gradient_step"},
                                               "Vectorizer layer difference", 1, 255));
      !r)
    return std::unexpected(r.error());
  if (auto r = take(o.corner_threshold, parse_vector_number_option(items, {"vectorize_corner_threshold"},
                                                                   "Vectorizer corner threshold", 0, 180));
      !r)
    return std::unexpected(r.error());
  VXL_TRY(take(o.length_threshold, parse_length_threshold(items)));
  if (auto r = take(o.max_iterations,
                    parse_vector_int_option(items, {"vectorize_max_iterations"}, "Vectorizer max iterations", 1, 20));
      !r)
    return std::unexpected(r.error());
  if (auto r = take(o.splice_threshold, parse_vector_number_option(items, {"vectorize_splice_threshold"},
                                                                   "Vectorizer splice threshold", 0, 180));
      !r)
    return std::unexpected(r.error());
  if (auto found = find_vector_option(items, {"vectorize_path_precision"})) {
    // "none" switches rounding off and must be caught before the number reader, which would refuse
    // it.
    if (iequals(platform::trim_white_space(*found), "none")) {
      o.path_precision = std::nullopt;
    } else {
      // The same key was just found, so this second lookup yields a value or an error. Outside the
      // presence check, an absent option would store an empty optional and turn rounding off
      // instead of keeping the default of 2.
      auto precision = VXL_TRY(parse_path_precision(items));
      o.path_precision = precision;
    }
  }
  return o;
}

}  // namespace vxl::vector
