#pragma once
// The tracing options of a raster-to-SVG conversion: `vectorize_*` option strings from the
// conversion's option list read into one record, a named preset giving the starting values.
// Pure text work: reading the options opens no file, so a bad option fails a conversion before
// its source is touched.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace vxl::vector {

enum class ColorMode { Color, BlackAndWhite };
enum class Hierarchy { Stacked, Cutout };
enum class CurveMode { Pixel, Polygon, Spline };

struct TraceOptions {
  ColorMode color_mode = ColorMode::Color;
  Hierarchy hierarchical = Hierarchy::Stacked;
  CurveMode mode = CurveMode::Spline;
  std::uint64_t filter_speckle = 4;
  std::int32_t color_precision = 6;
  std::int32_t layer_difference = 16;
  std::int32_t corner_threshold = 60;
  double length_threshold = 4.0;
  std::uint64_t max_iterations = 10;
  std::int32_t splice_threshold = 45;
  std::optional<std::uint32_t> path_precision = 2;  // none: coordinates are not rounded
  bool operator==(const TraceOptions&) const = default;
};

using Items = std::vector<std::string>;
using Keys = std::vector<std::string_view>;
// Absent, a value, or the message of a value that does not read.

// The value of the first item that names one of the keys ("--key=value", "-key value", "key value").
std::optional<std::string> find_vector_option(const Items& items, const Keys& keys);
[[nodiscard]] Result<std::optional<std::uint64_t>> parse_vector_int_option(const Items& items, const Keys& keys,
                                                                           std::string_view label, std::uint64_t min,
                                                                           std::uint64_t max);
[[nodiscard]] Result<std::optional<std::int32_t>> parse_vector_number_option(const Items& items, const Keys& keys,
                                                                             std::string_view label, std::int32_t min,
                                                                             std::int32_t max);
[[nodiscard]] Result<std::optional<double>> parse_length_threshold(const Items& items);
[[nodiscard]] Result<std::optional<std::uint32_t>> parse_path_precision(const Items& items);

[[nodiscard]] Result<TraceOptions> read_trace_options(const Items& items);

// Unicode lower-casing of a whole text (the rules that do not depend on a language).
std::string unicode_lower(std::string_view text);

}  // namespace vxl::vector
