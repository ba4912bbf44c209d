#include "conversion_jobs/magick_dialect.hpp"

#include "platform/path_names.hpp"

namespace vxl::conversion_jobs {

bool speaks_imagemagick6(std::string_view program) {
  auto name = platform::file_name(program);
  return !name || *name != "magick";
}

std::vector<std::string> to_imagemagick6(std::vector<std::string> args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-extent" && i + 1 < args.size() && args[i + 1].find("%[") != std::string::npos) {
      // The viewport grows the canvas from the top-left corner; the new pixels take the
      // background colour, and point sampling copies the old ones unchanged.
      for (const char* arg : {"-set", "option:distort:viewport"}) out.emplace_back(arg);
      out.push_back(args[i + 1] + "+0+0");
      for (const char* arg : {"-virtual-pixel", "background", "-filter", "point", "-distort", "SRT", "0", "+repage"})
        out.emplace_back(arg);
      ++i;
      continue;
    }
    out.push_back(std::move(args[i]));
  }
  return out;
}

}  // namespace vxl::conversion_jobs
