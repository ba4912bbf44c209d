#pragma once
// Fitting a utility window's inner height to its page's content: pure arithmetic over the
// window's current sizes and its monitor, in logical pixels.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::utility_windows {

// The smallest content height of the windows that fit themselves; none for any other label.
std::optional<double> fit_minimum_height(std::string_view label);

struct FitInput {
  double requested;                   // the page's content height
  double minimum;                     // fit_minimum_height of the window
  double inner_height;                // current inner height
  double outer_height;                // current outer height (frame included)
  std::optional<double> work_height;  // the monitor's work-area height, logical; none without a monitor
};

// The new inner height, or none when the current one is within a pixel of it; fails with
// "Invalid window height" for a height that is negative or not finite.
[[nodiscard]] Result<std::optional<double>> fit_utility_height(const FitInput& input);

}  // namespace vxl::utility_windows
