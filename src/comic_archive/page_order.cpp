/*
 * Sorts page names the way a reader counts, ignoring case and taking digit runs as numbers. Each
 * name is folded once into lower-case code points, the folded keys are compared piece by piece,
 * and the result is a list of indices, leaving the pages where they are. Names that compare equal
 * fall back to their archive position.
 */
#include "comic_archive/page_order.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <numeric>

#include "comic_archive/archive_libraries.hpp"

namespace vxl::comic_archive {

namespace {

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

std::size_t digit_run(std::u32string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && is_ascii_digit(text[end])) ++end;
  return end - from;
}

// Compares without converting, so a run of any length cannot overflow. Leading zeros go first,
// then the longer run is the larger number: "010" beats "9" by two digits to one, and "007" equals
// "7".
std::strong_ordering compare_numbers(std::u32string_view a, std::u32string_view b) {
  auto significant = [](std::u32string_view run) {
    std::size_t zeros = 0;
    while (zeros < run.size() && run[zeros] == U'0') ++zeros;
    return run.substr(zeros);
  };
  auto x = significant(a);
  auto y = significant(b);
  if (x.size() != y.size()) return x.size() <=> y.size();
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] != y[i]) return x[i] <=> y[i];
  }
  return std::strong_ordering::equal;
}

}  // namespace

// An empty key stands for an empty name and for a failed fold. Without ICU all keys are empty, so
// reading_order keeps the archive order.
std::u32string fold_page_name(std::string_view name) {
  if (name.empty()) return {};
  auto icu = icu_text();
  if (!icu) return {};
  const IcuText& api = **icu;
  UErrorCode status = U_ZERO_ERROR;
  int32_t wide_length = 0;
  // The length query reports an overflow by design.
  api.from_utf8(nullptr, 0, &wide_length, name.data(), static_cast<int32_t>(name.size()), 0xFFFD, nullptr, &status);
  std::u16string wide(static_cast<std::size_t>(wide_length), u'\0');
  // ICU functions return at once when the status already holds a failure, so the overflow from the
  // length query must be cleared before the real call.
  status = U_ZERO_ERROR;
  api.from_utf8(wide.data(), wide_length, nullptr, name.data(), static_cast<int32_t>(name.size()), 0xFFFD, nullptr,
                &status);
  // The buffer has no room for a terminator, which ICU reports as a warning; U_FAILURE is true for
  // errors only.
  if (U_FAILURE(status)) return {};

  // Full lower-casing can grow a text (U+0130 becomes two code points); ask for the size first.
  status = U_ZERO_ERROR;
  int32_t lower_length = api.to_lower(nullptr, 0, wide.data(), wide_length, "", &status);
  std::u16string lower(static_cast<std::size_t>(lower_length), u'\0');
  status = U_ZERO_ERROR;
  api.to_lower(lower.data(), lower_length, wide.data(), wide_length, "", &status);
  if (U_FAILURE(status)) return {};

  std::u32string folded;
  folded.reserve(lower.size());
  int32_t i = 0;
  while (i < lower_length) {
    UChar32 c = 0;
    // Joins surrogate pairs and advances i by one or two units, so later comparisons see whole
    // code points.
    U16_NEXT(lower.data(), i, lower_length, c);
    folded.push_back(static_cast<char32_t>(c));
  }
  return folded;
}

// "page9" comes before "page10" because the runs compare as 9 and 10. Where only one side has a
// digit, plain code point order decides.
std::strong_ordering compare_folded_page_names(std::u32string_view a, std::u32string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t run_a = digit_run(a, i);
    std::size_t run_b = digit_run(b, j);
    if (run_a > 0 && run_b > 0) {
      auto order = compare_numbers(a.substr(i, run_a), b.substr(j, run_b));
      if (order != 0) return order;
      i += run_a;
      j += run_b;
      continue;
    }
    if (a[i] != b[j]) return a[i] <=> b[j];
    ++i;
    ++j;
  }
  // One name has run out, so the one with text left is later: "page" precedes "page1".
  return (a.size() - i) <=> (b.size() - j);
}

std::strong_ordering compare_comic_page_names(std::string_view a, std::string_view b) {
  return compare_folded_page_names(fold_page_name(a), fold_page_name(b));
}

std::vector<std::size_t> reading_order(const std::vector<PageOrderItem>& pages) {
  std::vector<std::u32string> keys;
  keys.reserve(pages.size());
  for (const auto& page : pages) keys.push_back(fold_page_name(page.name));
  std::vector<std::size_t> order(pages.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    auto by_name = compare_folded_page_names(keys[x], keys[y]);
    if (by_name != 0) return by_name < 0;
    // std::sort does not keep equal elements in order, so "1.jpg" and "01.jpg" need this tie-break
    // for a repeatable result.
    return pages[x].position < pages[y].position;
  });
  return order;
}

}  // namespace vxl::comic_archive
