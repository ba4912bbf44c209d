#pragma once
// The updater component's install step on Linux. An installed copy lives in
//   <root>/versions/<version>/bin/vextrel, with <root>/current a link to versions/<version>
// (<root> is ~/.local/opt/vextrel for a per-user install). A package is a gzip-compressed tar
// of one folder "vextrel-<version>/" holding that program folder. Installing unpacks it
// through a private staging folder into versions/<version> and then swaps `current` with one
// rename, so `current` never names a half-written folder; on any failure `current` is left
// as it was.
#include <expected>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::shell {

// The install root of a running program at `program` (its resolved path), or the sentence
// saying why this copy does not update itself.
[[nodiscard]] Result<std::string> update_install_root(const std::string& program);

// Unpacks and switches to `version`; answers the program to start: <root>/current/bin/vextrel.
[[nodiscard]] Result<std::string> install_update_package(const std::string& root, std::string_view version,
                                                         std::string_view package);

// The running program's resolved path (/proc/self/exe).
std::string running_program_path();

}  // namespace vxl::shell
