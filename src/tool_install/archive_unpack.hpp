#pragma once
// Unpacking a downloaded tool archive (gzip- or xz-compressed tar, or ZIP) whose content is one
// top folder named like the tool, and putting the result in place. Entries pass the rules of
// archive_entries.hpp; the writer walks every folder without following links, so nothing is
// ever written through a link, drops setuid, setgid and sticky bits and applies the umask.
// The commit swaps the new tree with the old one in one atomic exchange, so the tool's folder
// always holds either the old or the new tree.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::tool_install {

struct UnpackLimits {
  // A bomb ends here: the sum of the entries' unpacked bytes.
  std::uint64_t max_total_bytes = std::uint64_t{16} << 30;
  std::uint64_t max_entries = 1'000'000;
};

// Unpacks into `staging` (created with its parents when missing) and answers the unpacked
// folder, `staging`/`install_name`.
[[nodiscard]] Result<std::string> unpack_tool_archive(const std::string& archive, std::string_view install_name,
                                                      const std::string& staging, const UnpackLimits& limits = {});

// Puts the unpacked folder at `target`; an existing target is exchanged with it atomically and
// then removed with everything in it.
[[nodiscard]] Result<void> commit_staged_install(const std::string& unpacked, const std::string& target);

// The whole road into the tools folder: a fresh staging folder ".staging-<tool>-<uuid>" there,
// the unpack, the commit into `tools_folder`/`tool`, and the staging folder removed whatever
// happened. Answers the tool's folder.
[[nodiscard]] Result<std::string> install_tool_archive(const std::string& archive, const std::string& tools_folder,
                                                       std::string_view tool, const UnpackLimits& limits = {});

}  // namespace vxl::tool_install
