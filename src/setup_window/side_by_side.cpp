/*
 * Keeps the main window at its given size and lets the setup window take the width that is left,
 * from 480 up to 560, before centring the pair.
 */
#include "setup_window/side_by_side.hpp"

#include <algorithm>
#include <cmath>

namespace vxl::setup_window {

std::optional<SideBySide> arrange_side_by_side(const SideBySideInput& in) {
  double aw = in.work_size.width, ah = in.work_size.height;
  double main_outer_w = in.main_frame.width + in.main_inner.width;
  // A work area 1440 wide, a main window of 720 and no frames leave 672, capped to 560; `left` is
  // then 68 and the main window starts at 652.
  double setup_w = std::min(aw - main_outer_w - in.setup_frame.width - 48, 560.0);
  // NaN needs its own test, since comparing it with 480 is false.
  if (std::isnan(setup_w) || setup_w < 480) return std::nullopt;
  double setup_h = std::min(ah - in.setup_frame.height - 64, 760.0);
  double left = std::max((aw - (in.setup_frame.width + setup_w) - main_outer_w - 24) * 0.5, 16.0) + in.work_origin.x;
  SideBySide out;
  out.setup_inner = {setup_w, setup_h};
  out.setup_position = {left, in.work_origin.y + std::max((ah - (in.setup_frame.height + setup_h)) * 0.5, 16.0)};
  out.main_position = {left + in.setup_frame.width + setup_w + 24,
                       in.work_origin.y + std::max((ah - (in.main_inner.height + in.main_frame.height)) * 0.5, 16.0)};
  return out;
}

}  // namespace vxl::setup_window
