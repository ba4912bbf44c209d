#pragma once
// Where the setup window and the main window go when the user previews a size: side by side
// on the setup window's monitor, the pair centred with a 24-pixel gap. Pure arithmetic in
// logical pixels.
#include <optional>

#include "shell/window.hpp"

namespace vxl::setup_window {

struct SideBySideInput {
  shell::Position work_origin;  // the work area, logical
  shell::Size work_size;
  shell::Size setup_frame;  // outer minus inner of the setup window, never negative
  shell::Size main_frame;   // the same of the main window
  shell::Size main_inner;   // the main window's new inner size
};

struct SideBySide {
  shell::Size setup_inner;
  shell::Position setup_position;  // outer positions, logical
  shell::Position main_position;
  bool operator==(const SideBySide&) const = default;
};

// None when the setup window would get less than 480 pixels of width: nothing moves then.
std::optional<SideBySide> arrange_side_by_side(const SideBySideInput& in);

}  // namespace vxl::setup_window
