#pragma once
// Putting a finished conversion result at the place the user chose. The bytes go into a new
// file beside the destination, are flushed to the disk and only then renamed onto it, under
// the conversion's job lock: the destination holds the old file or the new one, never part of
// one, and a cancelled conversion leaves it untouched. The source stays where it is.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vxl::conversion_files {

inline constexpr std::size_t kCommitChunk = 1 << 20;
inline constexpr std::string_view kOutsideScope = "Converted file or destination is outside the permitted scope";

// The blocking step. With a conversion id, the conversion must still be active before every
// chunk and at the rename ("Conversion cancelled").
std::expected<void, std::string> commit_conversion_file(std::string_view label, std::optional<std::string_view> id,
                                                        const std::string& source, const std::string& destination);

}  // namespace vxl::conversion_files
