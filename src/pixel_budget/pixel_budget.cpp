#include "pixel_budget/pixel_budget.hpp"

#include <fmt/format.h>

namespace vxl::pixel_budget {

std::string megapixels_text(std::uint64_t pixels) {
  std::uint64_t tenths = (pixels + 99'999) / 100'000;
  if (tenths % 10 == 0) return std::to_string(tenths / 10);
  return fmt::format("{}.{}", tenths / 10, tenths % 10);
}

std::string over_budget_sentence(std::string_view name, const PictureSize& size, Where where) {
  return fmt::format("{}{} is {} × {} pixels ({} megapixels); the limit is {} megapixels.",
                     where == Where::Inside ? "A picture in " : "", name, size.width, size.height,
                     megapixels_text(size.pixels()), megapixels_text(kPixelBudget));
}

std::expected<void, std::string> check_file(const std::string& path, std::string_view name) {
  auto size = picture_size_of_file(path);
  if (size && over_budget(*size)) return std::unexpected(over_budget_sentence(name, *size));
  return {};
}

std::string ffmpeg_max_pixels_value() { return std::to_string(kPixelBudget); }

}  // namespace vxl::pixel_budget
