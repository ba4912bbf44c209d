#pragma once
// What every preview of the quick editors shares: how much free space a preview needs, which
// of four user sentences a failed tool run becomes, and which calling windows and files an
// editor command accepts. Plain functions without state; the file tests are short blocking
// queries made on the caller's thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "platform/result.hpp"

namespace vxl::preview_storage {

// A preview is refused when the temporary folder's free space is known and below this.
inline constexpr std::uint64_t kPreviewMinFreeBytes = 64ull * 1024 * 1024;

inline constexpr std::string_view kDiskMessage =
    "Not enough free disk space for a preview. Free some space, then reopen the file.";
inline constexpr std::string_view kWriteMessage =
    "Couldn\u2019t write the preview. Check free disk space and temporary-folder permissions.";
inline constexpr std::string_view kTooLargeMessage =
    "This image is too large for an automatic preview. You can still convert it.";
inline constexpr std::string_view kDecodeMessage =
    "Couldn\u2019t decode a preview of this file. You can still try converting it.";
inline constexpr std::string_view kEditorSelectionGone = "The editor selection is no longer available";

// Bytes available to this user on the volume of the private temporary folder; none when the
// query fails.
std::optional<std::uint64_t> temp_free_space();
// Whether a known free space is below the floor (an unknown one never refuses).
bool below_preview_floor(std::optional<std::uint64_t> free_bytes);

// The user sentence for a failed preview run, from the tool's error text and the free space
// (the query's answer, passed in so that the rules can be judged on any figure). Logs the
// error text as a warning first.
std::string preview_failure_message(std::string_view error_text, std::optional<std::uint64_t> free_bytes);
// The same with the free space asked now.
std::string preview_failure_message(std::string_view error_text);

// `main`, `quick`, or `quick-job-` followed by a UUID.
bool is_converter_window(std::string_view label);
// `quick`, or `quick-job-` followed by a UUID (the right-click worker windows).
bool is_quick_worker_window(std::string_view label);

// A regular file directly in the private temporary folder named "stage-temp-...".
bool is_preview_temp_file(const std::string& path);

// The three tests of a selectable file, each on its own for the commands that tell them apart.
bool is_absolute_path(std::string_view path);
bool is_existing_regular_file(const std::string& path);  // links followed
bool scope_allows_file(shell::App& app, std::string_view label, const std::string& path);
// All three in order: absolute, an existing regular file, allowed by the window's scope.
bool is_selectable_file(shell::App& app, std::string_view label, const std::string& path);

// A converter window and a non-empty list of selectable files, else the one sentence.
[[nodiscard]] Result<void> check_editor_selection(shell::App& app, std::string_view label,
                                                  const std::vector<std::string>& files);

}  // namespace vxl::preview_storage
