/*
 * Compares the pixel count a picture declares with the budget and words the refusal. check_file()
 * takes the size from the file itself, while ffmpeg_refused_size() recovers it from FFmpeg's error
 * text, so that either source can feed over_budget_sentence().
 */
#include "pixel_budget/pixel_budget.hpp"

#include <fmt/format.h>

#include <charconv>
#include "platform/result.hpp"

namespace vxl::pixel_budget {

std::string megapixels_text(std::uint64_t pixels) {
  // Adding 99,999 before the division rounds up to the next tenth: 100,000,001 pixels give 1001
  // tenths and read "100.1", while exactly 100,000,000 give 1000 and read "100".
  std::uint64_t tenths = (pixels + 99'999) / 100'000;
  if (tenths % 10 == 0) return std::to_string(tenths / 10);
  return fmt::format("{}.{}", tenths / 10, tenths % 10);
}

std::string over_budget_sentence(std::string_view name, const PictureSize& size, Where where) {
  return fmt::format("{}{} is {} × {} pixels ({} megapixels); the limit is {} megapixels.",
                     where == Where::Inside ? "A picture in " : "", name, size.width, size.height,
                     megapixels_text(size.pixels()), megapixels_text(kPixelBudget));
}

Result<void> check_file(const std::string& path, std::string_view name) {
  auto size = picture_size_of_file(path);
  if (size && over_budget(*size)) return std::unexpected(over_budget_sentence(name, *size));
  return {};
}

std::optional<PictureSize> ffmpeg_refused_size(std::string_view errors) {
  constexpr std::string_view kLead = "Picture size ", kTail = " exceeds specified max pixel count";
  // A lead without the tail or without two numbers does not end the search, which resumes one
  // character further on.
  for (auto at = errors.find(kLead); at != std::string_view::npos; at = errors.find(kLead, at + 1)) {
    auto rest = errors.substr(at + kLead.size());
    auto end = rest.find(kTail);
    if (end == std::string_view::npos) continue;
    auto size = rest.substr(0, end);
    auto x = size.find('x');
    if (x == std::string_view::npos) continue;
    std::uint32_t width = 0, height = 0;
    auto w = std::from_chars(size.data(), size.data() + x, width);
    auto h = std::from_chars(size.data() + x + 1, size.data() + size.size(), height);
    // Each number must fill its whole side of the "x", so "16000x160 00" is passed over, as is a
    // number too large for 32 bits.
    if (w.ec == std::errc() && w.ptr == size.data() + x && h.ec == std::errc() && h.ptr == size.data() + size.size())
      return PictureSize{width, height};
  }
  return std::nullopt;
}

std::string ffmpeg_max_pixels_value() { return std::to_string(kPixelBudget); }

}  // namespace vxl::pixel_budget
