/*
 * Builds the argument lists for preview tool runs and turns what such tools print into values. The
 * builders leave out the program name, which the caller supplies when it starts the run.
 * Unexpected text is an error for the dimensions parser, while the pixel format parser answers an
 * empty list.
 */
#include "compression_editor/preview_args.hpp"

#include "conversion_jobs/platform_commands.hpp"
#include "media/input_args.hpp"
#include "media/text.hpp"
#include "platform/path_names.hpp"
#include "platform/utf8.hpp"
#include "platform/result.hpp"

namespace vxl::compression_editor {

namespace {

bool has_extension(std::string_view path, std::string_view wanted) {
  auto name = platform::file_name(path);
  if (!name) return false;
  auto extension = platform::name_extension(*name);
  return extension && media::text::iequals_ascii(*extension, wanted);
}

}  // namespace

bool is_avi_path(std::string_view path) { return has_extension(path, "avi"); }
bool is_gif_path(std::string_view path) { return has_extension(path, "gif"); }

std::vector<std::string> poster_frame_args(std::string_view input, double position, std::string_view output) {
  // NaN compares false, so it seeks no more than zero or a negative position does.
  bool seek = position > 0;
  bool avi = is_avi_path(input);
  std::vector<std::string> args = {"-nostdin", "-hide_banner"};
  // FFmpeg applies an option to the next file named, so -ss before the input seeks in it, while
  // after the input, as for AVI below, it discards decoded frames up to the position.
  if (seek && !avi) args.insert(args.end(), {"-ss", conversion_jobs::shortest_decimal(position)});
  for (auto& arg : media::ffmpeg_input_args(input)) args.push_back(std::move(arg));
  if (seek && avi) args.insert(args.end(), {"-ss", conversion_jobs::shortest_decimal(position)});
  // A 3200x1800 frame gets a 1600x1600 box and comes out as 1600x900; an 800x600 frame keeps its
  // size.
  args.insert(args.end(),
              {"-frames:v", "1", "-vf", "scale=w='min(1600,iw)':h='min(1600,ih)':force_original_aspect_ratio=decrease",
               "-update", "1", "-y", std::string(output)});
  return args;
}

// The width is capped at 640, rounded down to even and kept at 2 or more: 501 gives 500, and 1
// gives 2. Height -2 follows the aspect ratio and stays even too, as H.264 in yuv420p needs.
std::vector<std::string> gif_preview_args(std::string_view input, std::string_view output) {
  return {"-nostdin",
          "-v",
          "error",
          "-ignore_loop",
          "1",
          "-i",
          std::string(input),
          "-vf",
          "scale=max(2\\,trunc(min(640\\,iw)/2)*2):-2",
          "-an",
          "-c:v",
          "libx264",
          "-preset",
          "ultrafast",
          "-crf",
          "18",
          "-pix_fmt",
          "yuv420p",
          "-threads",
          "2",
          "-fps_mode",
          "vfr",
          "-y",
          std::string(output)};
}

// The size is printed before -resize, so a 4000x2000 picture reports "4000 2000" although the
// written file is 1600x800. The limits come first so that they already hold while the input is
// read.
std::vector<std::string> magick_preview_args(std::string_view input, std::string_view output) {
  return {"-limit",  "memory",     "128MiB", "-limit",           "map",
          "256MiB",  "-limit",     "disk",   "512MiB",           std::string(input) + "[0]",
          "+repage", "-format",    "%w %h",  "-write",           "info:",
          "-resize", "1600x1600>", "-strip", std::string(output)};
}

Result<std::pair<std::uint32_t, std::uint32_t>> parse_image_dimensions(std::string_view out) {
  auto refused = [] { return std::unexpected(std::string(kImageDimensionsUnreadable)); };
  std::string text = platform::decode_utf8_lossy(out);
  std::vector<std::uint32_t> numbers;
  for (auto piece : media::text::white_space_words(text)) {
    auto number = media::text::parse_u32(piece);
    if (!number) return refused();
    numbers.push_back(*number);
  }
  // Counting after the loop refuses empty output as well as a third number.
  if (numbers.size() != 2 || numbers[0] == 0 || numbers[1] == 0) return refused();
  return std::pair{numbers[0], numbers[1]};
}

std::vector<std::string> parse_pixel_formats(std::string_view help) {
  constexpr std::string_view marker = "Supported pixel formats:";
  for (auto line : media::text::split(help, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = platform::trim_white_space(line);
    // The first line that starts with the marker decides, even when no names follow it.
    if (!line.starts_with(marker)) continue;
    std::vector<std::string> formats;
    for (auto piece : media::text::white_space_words(line.substr(marker.size()))) formats.emplace_back(piece);
    return formats;
  }
  return {};
}

}  // namespace vxl::compression_editor
