#pragma once
// Putting a finished conversion result at the place the user chose. The bytes go into a new
// file beside the destination, are flushed to the disk and only then renamed onto it, under
// the conversion's job lock: the destination holds the old file or the new one, never part of
// one, and a cancelled conversion leaves it untouched. The source stays where it is.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::conversion_files {

inline constexpr std::size_t kCommitChunk = 1 << 20;
inline constexpr std::string_view kOutsideScope = "Converted file or destination is outside the permitted scope";

// How many numbered names a free-name commit tries after the name itself.
inline constexpr int kFreeNameTries = 10000;

enum class Destination {
  Exact,     // onto the destination, replacing what is there
  FreeName,  // the first free name of "name", "name (1).ext", ... in the destination's folder
};

// The n-th alternative of a file name: "photo.jpg" -> "photo (1).jpg"; n = 0 is the name itself.
std::string numbered_name(std::string_view name, int n);

// The blocking step; answers the path the result now has. The source must be a regular file
// (it is opened without waiting, so a FIFO never blocks). With a conversion id, the
// conversion must still be active before every chunk and at the rename ("Conversion
// cancelled"). With Destination::Exact only a regular file that is not read-only is replaced
// (check_replaceable, before the copy and again at the rename). With Destination::FreeName an
// existing file is never replaced, and the source itself, were it named, stays untouched.
[[nodiscard]] Result<std::string> commit_conversion_file(std::string_view label, std::optional<std::string_view> id,
                                                         const std::string& source, const std::string& destination,
                                                         Destination mode = Destination::Exact);

}  // namespace vxl::conversion_files
