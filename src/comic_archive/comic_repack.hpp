#pragma once
// A RAR comic repacked as a CBZ (stored ZIP) or CBT (tar) whose entries are only its pages,
// named 0001.jpg, 0002.png, ... in reading order and written in archive order. Two passes: the
// listing checks every header, applies the limits and plans the names before anything is
// written; the extraction reads the headers again, refuses an archive that changed in between,
// and copies one page at a time through memory.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comic_archive/rar_headers.hpp"
#include "platform/result.hpp"

namespace vxl::comic_archive {

inline constexpr std::uint64_t kComicEntryLimit = 100'000;
inline constexpr std::uint64_t kComicPageLimit = 134'217'728;         // 128 MiB
inline constexpr std::uint64_t kComicTotalLimit = 17'179'869'184ull;  // 16 GiB

// The lower-cased extension of a normalised name when the entry is a page, else empty.
// Links, devices and folders are never pages, whatever their names say.
std::string page_extension(const RarEntry& entry);

// "0001.jpg" for page 1 of extension "jpg"; at least four digits.
std::string page_file_name(std::uint64_t number, std::string_view extension);

// What the listing pass found: every entry's name and size in archive order, the output name of
// each page by archive position, and which decoder the extraction needs.
struct ComicEntry {
  std::string name;
  std::uint64_t unpacked_size = 0;
};
struct ComicPlan {
  std::vector<ComicEntry> entries;
  std::vector<std::optional<std::string>> output_names;  // by archive position
  std::uint64_t pages = 0;
  bool legacy = false;  // decoded through unarr (rar_entry_needs_legacy_decoder)
};

// The listing pass: checks every header and the limits, and plans the page names.
[[nodiscard]] Result<ComicPlan> plan_comic_pages(const std::string& input);

// The extraction pass over the archive as it is now, which must still be the one `plan` was made
// from; writes the pages into `output` ("cbz" or "cbt") and answers their number.
[[nodiscard]] Result<std::uint64_t> write_comic_pages(const std::string& input, const ComicPlan& plan,
                                                      const std::string& output, const std::string& format);

// Both passes. Answers the number of pages written. The output file is left as written on
// failure; the caller discards it.
[[nodiscard]] Result<std::uint64_t> convert_comic_archive(const std::string& input, const std::string& output,
                                                          const std::string& format);

}  // namespace vxl::comic_archive
