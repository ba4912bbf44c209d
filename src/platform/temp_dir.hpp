#pragma once
// The system temporary folder of this program: a private folder ${TMPDIR:-/tmp}/vextrel-<uid>,
// mode 0700, owned by the user and never a link. Start-up creates it and exports it as TMPDIR
// before any thread starts, so every child inherits it; a child of ours reuses it.
#include <expected>
#include <string>

namespace vxl::platform {

// Creates (or checks and reuses) the private folder and exports TMPDIR. Answers its path.
std::expected<std::string, std::string> ensure_private_temp_dir();
// The folder ensure_private_temp_dir made, else $TMPDIR, else /tmp.
std::string temp_dir();

}  // namespace vxl::platform
