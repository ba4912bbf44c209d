#include "conversion_helper/native_converters.hpp"

namespace vxl::conversion_helper {

std::expected<void, std::string> run_vector_conversion(const std::string&, const std::string&, const std::string&,
                                                       const std::optional<std::vector<std::string>>&) {
  return std::unexpected(std::string("Raster and SVG conversion is not part of this build yet"));
}

std::expected<std::uint64_t, std::string> convert_comic_archive(const std::string&, const std::string&,
                                                                const std::string&) {
  return std::unexpected(std::string("RAR comic repacking is not part of this build yet"));
}

}  // namespace vxl::conversion_helper
