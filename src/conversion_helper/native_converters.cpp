#include "conversion_helper/native_converters.hpp"

#include "comic_archive/comic_repack.hpp"
#include "vector/svg_render.hpp"
#include "vector/vector_conversion.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_helper {

Result<void> run_vector_conversion(const std::string& input, const std::string& output, const std::string& format,
                                   const std::optional<std::vector<std::string>>& options) {
  return vector::run_vector_conversion(input, output, format, options);
}

Result<std::uint64_t> convert_comic_archive(const std::string& input, const std::string& output,
                                            const std::string& format) {
  return comic_archive::convert_comic_archive(input, output, format);
}

void preload_native_converters() {
  // No file name: nothing of the disk is touched, and a library that is missing shows in the
  // conversion that needs it, with its own sentence.
  (void)vector::render_svg_document(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><rect width="1" height="1"/></svg>)", "");
}

}  // namespace vxl::conversion_helper
