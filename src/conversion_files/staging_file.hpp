#pragma once
// The converter's staging files: a platform::StagedFile beside a destination, named
// ".vextrel-" and six random letters and digits, renamed onto the destination once complete,
// so no reader ever sees part of a file.
#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

#include "platform/staged_file.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_files {

inline constexpr std::string_view kStagingPrefix = ".vextrel-";
inline constexpr int kStagingNameAttempts = 65536;

using platform::StagedFile;
using platform::StagingFailure;

// Created exclusively (an existing name is never opened; a clash draws another name, up to
// kStagingNameAttempts names), read-write, with `mode` before the umask.
[[nodiscard]] Result<StagedFile, StagingFailure> create_staging_file(std::string_view folder, mode_t mode);

// "<system text> at path \"<folder>\"" (the folder the staging file was to be made in, not its
// hidden name), or "too many temporary files exist at path \"<folder>\"".
std::string staging_failure_text(const StagingFailure& failure);

// Whether a staging file may be renamed onto `destination`: when nothing is there, or a folder
// (which the rename itself refuses), or a regular file that is not read-only. A device, a FIFO,
// a socket or a link is never replaced by a regular file, and a read-only file is not replaced
// behind the user's back (the rename would need only the folder's permission).
[[nodiscard]] Result<void> check_replaceable(const std::string& destination);

// A path as a quoted string: `"` and `\` escaped, control characters as \n, \t, \r or \u{..}.
std::string quoted_path(std::string_view path);

}  // namespace vxl::conversion_files
