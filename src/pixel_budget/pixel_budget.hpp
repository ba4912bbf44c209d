#pragma once
// The one pixel budget of every picture the program decodes: the page's images and canvases,
// FFmpeg's decoders, the conversion helper, and the pictures inside SVG documents. A picture
// over it would take gigabytes to hold while being a few hundred kilobytes on disk, so it is
// refused from what its header declares, before anything decodes it, with one sentence that
// names its size and the limit. The page words the same sentence (engine/pictures/pixelBudget.ts).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "pixel_budget/picture_size.hpp"
#include "platform/result.hpp"

namespace vxl::pixel_budget {

// Width × height: 100,000,000 pixels (400 MB of RGBA) is accepted, one more is not.
inline constexpr std::uint64_t kPixelBudget = 100'000'000;

inline bool over_budget(const PictureSize& size) { return size.pixels() > kPixelBudget; }

// Megapixels as the sentence shows them: whole when whole, else rounded up to one decimal, so
// that a picture just over the limit never reads as the limit.
std::string megapixels_text(std::uint64_t pixels);

// "<name> is W × H pixels (N megapixels); the limit is 100 megapixels." With `Where::Inside`:
// "A picture in <name> is …".
enum class Where { File, Inside };
std::string over_budget_sentence(std::string_view name, const PictureSize& size, Where where = Where::File);

// Fails with the sentence when the file's header declares more pixels than the budget; a file
// that is no picture or movie this reader knows passes (its decoder is bounded otherwise).
[[nodiscard]] Result<void> check_file(const std::string& path, std::string_view name);

// The size in FFmpeg's refusal of a frame past -max_pixels ("Picture size 16000x16000 exceeds
// specified max pixel count 100000000"), found anywhere in its error text; none without one.
std::optional<PictureSize> ffmpeg_refused_size(std::string_view errors);

// The FFmpeg input option that bounds every decoder of that input to the budget.
inline constexpr std::string_view kFfmpegMaxPixelsOption = "-max_pixels";
std::string ffmpeg_max_pixels_value();

}  // namespace vxl::pixel_budget
