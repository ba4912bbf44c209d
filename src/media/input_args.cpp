/*
 * Builds and amends the input part of FFmpeg argument lists so that each "-i" with a path carries
 * a pixel limit. FFmpeg applies options to the next file named, so the limit and the demuxer must
 * stand before "-i".
 */
#include "media/input_args.hpp"

#include "media/text.hpp"
#include "pixel_budget/pixel_budget.hpp"
#include "platform/path_names.hpp"
#include "platform/utf8.hpp"
#include "platform/result.hpp"

namespace vxl::media {

namespace pb = pixel_budget;

std::vector<std::string> ffmpeg_input_args(std::string_view path) {
  std::vector<std::string> args{std::string(pb::kFfmpegMaxPixelsOption), pb::ffmpeg_max_pixels_value()};
  const auto extension = platform::file_extension(path);
  const auto lower = extension ? text::ascii_lower(*extension) : std::string();
  // The comparison uses the lowered extension: "clip.MTS" becomes "mts" and gets the demuxer.
  if (extension && (lower == "ts" || lower == "mts" || lower == "m2ts")) args.insert(args.end(), {"-f", "mpegts"});
  args.insert(args.end(), {"-i", std::string(path)});
  return args;
}

Result<std::vector<std::string>> bound_ffmpeg_inputs(std::vector<std::string> args) {
  std::vector<std::string> out;
  out.reserve(args.size() + 4);
  // The options since the last input or output: a -max_pixels among them already binds this input.
  bool bounded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == pb::kFfmpegMaxPixelsOption) bounded = true;
    if (args[i] == "-i" && i + 1 < args.size()) {
      const auto& input = args[i + 1];
      auto name = platform::file_name(input);
      // The check must precede the moves below, because input refers to args[i + 1]. The bare file
      // name is passed along, or the full path if there is none.
      VXL_TRY(pb::check_file(input, platform::decode_utf8_lossy(name ? *name : input)));
      if (!bounded) out.insert(out.end(), {std::string(pb::kFfmpegMaxPixelsOption), pb::ffmpeg_max_pixels_value()});
      out.push_back(std::move(args[i]));
      out.push_back(std::move(args[i + 1]));
      // Steps over the path, so that it is never read as an option itself.
      ++i;
      bounded = false;
      continue;
    }
    out.push_back(std::move(args[i]));
  }
  return out;
}

}  // namespace vxl::media
