#pragma once
// The two conversions the helper child performs: raster and SVG conversion (the vector module),
// and the repacking of RAR comics into CBZ or CBT archives, which until the media module builds
// it answers one sentence naming what is missing.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "platform/result.hpp"

namespace vxl::conversion_helper {

// Writes the converted file at `output`; its working files go to the process's TMPDIR.
[[nodiscard]] Result<void> run_vector_conversion(const std::string& input, const std::string& output,
                                                 const std::string& format,
                                                 const std::optional<std::vector<std::string>>& options);
// Answers the number of pages written, the archive complete at `output`.
[[nodiscard]] Result<std::uint64_t> convert_comic_archive(const std::string& input, const std::string& output,
                                                          const std::string& format);

// Loads the SVG libraries and draws one tiny document, so that a resident helper has the
// libraries mapped and their types set up before it forks a child for each conversion.
void preload_native_converters();

// What a helper run calls; tests put fakes here.
struct HelperConverters {
  std::function<Result<void>(const std::string&, const std::string&, const std::string&,
                             const std::optional<std::vector<std::string>>&)>
      vector = run_vector_conversion;
  std::function<Result<std::uint64_t>(const std::string&, const std::string&, const std::string&)> comic =
      convert_comic_archive;
  // Run once by a resident helper before it serves.
  std::function<void()> preload = preload_native_converters;
};

}  // namespace vxl::conversion_helper
