#include "utility_windows/utility_fit.hpp"

#include <algorithm>
#include <cmath>
#include "platform/result.hpp"

namespace vxl::utility_windows {

std::optional<double> fit_minimum_height(std::string_view label) {
  if (label == "right-click-setup") return 390;
  if (label == "update") return 460;
  return std::nullopt;
}

Result<std::optional<double>> fit_utility_height(const FitInput& in) {
  // The frame and a 32-pixel margin stay on screen, but the page never gets less than 100.
  double upper =
      in.work_height ? std::max(*in.work_height - std::max(in.outer_height - in.inner_height, 0.0) - 32, 100.0) : 800.0;
  if (!std::isfinite(in.requested) || in.requested < 0) return std::unexpected(std::string("Invalid window height"));
  double lower = std::min(in.minimum, upper);
  double height = std::min(std::max(std::ceil(in.requested), lower), upper);
  // The dead band keeps a page that re-measures the same content from re-centring its window.
  if (std::fabs(height - in.inner_height) <= 1) return std::optional<double>{};
  return std::optional<double>(height);
}

}  // namespace vxl::utility_windows
