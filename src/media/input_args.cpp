#include "media/input_args.hpp"

#include "media/text.hpp"
#include "platform/path_names.hpp"

namespace vxl::media {

std::vector<std::string> ffmpeg_input_args(std::string_view path) {
  const auto extension = platform::file_extension(path);
  const auto lower = extension ? text::ascii_lower(*extension) : std::string();
  if (extension && (lower == "ts" || lower == "mts" || lower == "m2ts"))
    return {"-f", "mpegts", "-i", std::string(path)};
  return {"-i", std::string(path)};
}

}  // namespace vxl::media
