#pragma once
// The reading order of a comic's pages: a case-insensitive natural comparison of their archive
// names, in which runs of ASCII digits compare by value (page2 before page10). Names it finds
// equal (7.png and 007.png) are ordered by their place in the archive, so every run over one
// archive numbers the pages the same way.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxl::comic_archive {

// A name folded once for many comparisons: the Unicode full lower-case mapping of the whole
// text (final sigma included), as code points. Invalid UTF-8 reads as U+FFFD.
std::u32string fold_page_name(std::string_view name);

// The comparison on folded names. Digit runs compare by their significant digits, never as
// machine integers, so numbers of any length order correctly.
std::strong_ordering compare_folded_page_names(std::u32string_view a, std::u32string_view b);

// compare_folded_page_names of the two folded names.
std::strong_ordering compare_comic_page_names(std::string_view a, std::string_view b);

struct PageOrderItem {
  std::string name;
  std::uint64_t position = 0;  // unique: the entry's index among the archive's headers
};

// The indices of `pages` in reading order: by name, then by archive position.
std::vector<std::size_t> reading_order(const std::vector<PageOrderItem>& pages);

}  // namespace vxl::comic_archive
