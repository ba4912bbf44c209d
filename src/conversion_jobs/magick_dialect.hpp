#pragma once
// ImageMagick 6 (`convert`, all Debian 12 ships) reads the argument lists the front end writes
// for ImageMagick 7 (`magick`) the same way, with one exception translated here: ImageMagick 6
// expands no percent escapes in the geometry of `-extent`, so the PCX padding to an even width
// ("%[fx:ceil(w/2)*2]x%[h]") becomes the equivalent distort viewport, whose definition does
// expand them. The translation can go once ImageMagick 7 is the only one supported.
#include <string>
#include <string_view>
#include <vector>

namespace vxl::conversion_jobs {

// Every program but one named `magick` speaks ImageMagick 6's dialect.
bool speaks_imagemagick6(std::string_view program);
std::vector<std::string> to_imagemagick6(std::vector<std::string> args);

}  // namespace vxl::conversion_jobs
