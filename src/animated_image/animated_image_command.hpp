#pragma once
// prepare_animated_image {inputPath, conversionId}: for an animated WebP, an animated PNG copy
// in the temporary folder (a converter-owned "stage-temp-" file) whose path is the answer; for
// any other file null, and the window goes on with the file itself.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "animated_image/preserve.hpp"
#include "shell/command.hpp"
#include "platform/result.hpp"

namespace vxl::animated_image {

inline constexpr std::string_view kImageGone = "The selected image is no longer available";

// What the preparation needs from the rest of the program; tests put fakes here.
struct AnimationServices {
  // The program the converter starts for "magick" or "ffmpeg"; none when it has none.
  std::function<std::optional<std::string>(std::string_view tool)> find_tool;
  FreeSpace free_space;
};

// The tool detection's programs and the free space as the platform reports it.
AnimationServices default_animation_services(shell::App& app);

// The blocking work: validation, tool lookup, tracking the output, preservation. Answers the
// APNG's path, none for a file that is not an animated WebP, or a sentence.
[[nodiscard]] Result<std::optional<std::string>> animated_image_blocking(
    const std::string& input, const std::string& label, const std::optional<std::string>& conversion_id,
    const AnimationServices& services);

void register_animated_image_commands(shell::CommandTable& table);

}  // namespace vxl::animated_image
