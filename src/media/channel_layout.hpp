#pragma once
// FFmpeg writes 8-channel AIFF, AIFC and CAF files with the fixed layout tag 0x00800008 in their
// channel-layout chunk, which readers take for a different 7.1 order. This rewrites that chunk in
// place to an explicit channel bitmap (L R C LFE Ls Rs Lsd Rsd), keeping the native order.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/result.hpp"

namespace vxl::media {

inline constexpr std::string_view channel_order_preserved_line =
    "Preserved native 7.1 channel order in the output header";
inline constexpr std::string_view channel_layout_error_prefix = "Could not finalize audio channel layout: ";

// true: the layout chunk was rewritten; false: nothing to do (wrong extension, not 8 channels,
// another layout). The error is the system's I/O text, or "Invalid audio container chunk
// length" for a chunk that reaches past the end of the file. Only the 12 payload bytes are ever
// written.
[[nodiscard]] Result<bool> finalize_audio_channel_layout(std::string_view path);

// The output of an FFmpeg run that the fix may touch: the last argument, unless it is also an
// input ("-i" value) of the same run, because the fix must never modify a user's source file.
// Compares the texts only; finalize_run_channel_layout also compares the files themselves.
std::optional<std::string> channel_layout_output(const std::vector<std::string>& args);

// What the tool runner calls after an FFmpeg run that ended with exit code 0: finds the output,
// skips it when it names the same file as any input (another spelling, a hard link), then runs
// the fix on it.
[[nodiscard]] Result<bool> finalize_run_channel_layout(const std::vector<std::string>& args);

}  // namespace vxl::media
