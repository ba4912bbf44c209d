#pragma once
// A RAR comic repacked as a CBZ (stored ZIP) or CBT (tar) whose entries are only its pages,
// named 0001.jpg, 0002.png, ... in reading order and written in archive order. Two passes: the
// listing checks every header, applies the limits and plans the names before anything is
// written; the extraction reads the headers again, refuses an archive that changed in between,
// and copies one page at a time through memory.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "comic_archive/rar_headers.hpp"

namespace vxl::comic_archive {

inline constexpr std::uint64_t kComicEntryLimit = 100'000;
inline constexpr std::uint64_t kComicPageLimit = 134'217'728;         // 128 MiB
inline constexpr std::uint64_t kComicTotalLimit = 17'179'869'184ull;  // 16 GiB

// The lower-cased extension of a normalised name when the entry is a page, else empty.
// Links, devices and folders are never pages, whatever their names say.
std::string page_extension(const RarEntry& entry);

// "0001.jpg" for page 1 of extension "jpg"; at least four digits.
std::string page_file_name(std::uint64_t number, std::string_view extension);

// Answers the number of pages written. The output file is left as written on failure; the
// caller discards it.
[[nodiscard]] std::expected<std::uint64_t, std::string> convert_comic_archive(const std::string& input,
                                                                              const std::string& output,
                                                                              const std::string& format);

}  // namespace vxl::comic_archive
