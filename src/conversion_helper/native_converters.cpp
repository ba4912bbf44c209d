#include "conversion_helper/native_converters.hpp"

#include "vector/vector_conversion.hpp"

namespace vxl::conversion_helper {

std::expected<void, std::string> run_vector_conversion(const std::string& input, const std::string& output,
                                                       const std::string& format,
                                                       const std::optional<std::vector<std::string>>& options) {
  return vector::run_vector_conversion(input, output, format, options);
}

std::expected<std::uint64_t, std::string> convert_comic_archive(const std::string&, const std::string&,
                                                                const std::string&) {
  return std::unexpected(std::string("RAR comic repacking is not part of this build yet"));
}

}  // namespace vxl::conversion_helper
