#pragma once
// The part of a failed tool's standard error that goes into its failure sentence. A tool can
// write megabytes before it gives up (a damaged stream repeats one complaint per packet), and
// the sentence travels to the page, into dialogs and into the log: it carries only the last
// few different lines, which say why the tool stopped, without the memory addresses FFmpeg
// puts into its context names ("[mov,mp4 @ 0x5599eca9b8c0]") and without progress lines.
#include <cstddef>
#include <string>
#include <string_view>

namespace vxl::conversion_jobs {

inline constexpr std::size_t kSummaryLines = 6;
inline constexpr std::size_t kSummaryLineBytes = 500;
// Lines are taken from the end while they fit; far below the 8 KB any sentence may reach.
inline constexpr std::size_t kSummaryBytes = 2000;

// `text` is valid UTF-8 (decoded with replacement characters). Answers the kept lines,
// trimmed, in their order, joined by "\n"; the empty text when nothing is left.
std::string summarize_tool_errors(std::string_view text);

// The line with every " @ 0x<hex digits>" taken out.
std::string without_addresses(std::string_view line);

}  // namespace vxl::conversion_jobs
