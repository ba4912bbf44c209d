#pragma once
// The pictures an SVG document draws (data: addresses and files it links beside itself) held to
// the pixel budget before the renderer decodes any of them: a few hundred bytes of Base64 can
// declare a 16000 × 16000 picture, which the renderer would decode whole.
#include <expected>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::vector {

// Fails with the budget's sentence naming `name` for the first picture over the budget.
// Relative references are read from `folder` (none when empty); a picture whose header cannot
// be read passes, as the renderer then draws nothing of it.
[[nodiscard]] Result<void> check_svg_pictures(std::string_view document, std::string_view folder,
                                              std::string_view name);

}  // namespace vxl::vector
