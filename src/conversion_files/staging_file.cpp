#include "conversion_files/staging_file.hpp"

#include <fmt/format.h>

#include "conversion_files/random_names.hpp"
#include "platform/os_error.hpp"

namespace vxl::conversion_files {

std::expected<StagedFile, StagingFailure> create_staging_file(std::string_view folder, mode_t mode) {
  return StagedFile::create({
      .folder = std::string(folder),
      .next_name = [] { return std::string(kStagingPrefix) + random_alnum(6); },
      .attempts = kStagingNameAttempts,
      .mode = mode,
  });
}

std::string staging_failure_text(const StagingFailure& failure) {
  if (failure.error == 0) return "too many temporary files exist at path " + quoted_path(failure.path);
  return platform::os_error_text(failure.error) + " at path " + quoted_path(failure.path);
}

std::string quoted_path(std::string_view path) {
  std::string out = "\"";
  for (unsigned char c : path) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace vxl::conversion_files
