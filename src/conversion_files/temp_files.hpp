#pragma once
// The converter's own temporary files: staged bytes from the front end, read back as Base64,
// and removal that refuses everything but a converter-owned file directly in the private
// temporary folder.
#include <cstdint>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/result.hpp"

namespace vxl::conversion_files {

// A new file "stage-temp-<uuid>.<extension>" (extension "tmp" when none) in the temporary
// folder, mode 0600, holding `bytes`. It is written under a staging name and renamed, so the
// answered name never holds part of the bytes and a failure leaves nothing behind.
[[nodiscard]] Result<std::string> write_temp_file(const std::vector<std::uint8_t>& bytes,
                                                  const std::optional<std::string>& extension);

// The bytes that Base64 reads may hold at once, from their read until their answers have
// reached the page: one read of a 50 MB file holds about 250 MB on its way (the bytes, their
// Base64 text, the answer's copies), and 40 at once took the program past 3 GiB.
inline constexpr std::uint64_t kBase64ReadBudget = 128u << 20;

// Admits a read of a file of `size` bytes before its bytes are read, or answers its sentence.
using ReadAdmission = std::function<Result<void>(std::uint64_t size)>;

// The whole file as Base64. What is not a regular file (a FIFO, a device, a folder) is refused
// before any read, so the call never blocks on it.
[[nodiscard]] Result<std::string> read_file_as_base64(const std::string& path, const ReadAdmission& admit = {});

// True when the owned file was removed, false when nothing was there.
[[nodiscard]] Result<bool> remove_owned_temp_file(const std::string& path);

// The converter-owned files each window made and has not removed yet, so that what a window
// leaves behind (a closed window's unsaved results, a conversion cut off with its page) goes
// with it. Process-wide, as the files are.
void record_window_temp_file(std::string_view label, std::string path);
void forget_window_temp_file(const std::string& path);
// Deletes the files still recorded for the window; answers how many it removed.
std::size_t remove_window_temp_files(std::string_view label);

}  // namespace vxl::conversion_files
