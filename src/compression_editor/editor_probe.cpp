/*
 * Measures the selected files one after another and builds one JSON object for each. The temporal
 * flag sends a file to the FFmpeg path or the ImageMagick path, and both fill the same `info`
 * object, which is then checked against the editor's mode. The list of created files and the tool
 * slots are shared across the whole selection. The first error ends the loop, and the caller
 * cleans up from that list.
 */
#include "compression_editor/editor_probe.hpp"

#include <algorithm>

#include "compression_editor/preview_args.hpp"
#include "media/decode_log.hpp"
#include "media/input_args.hpp"
#include "platform/result.hpp"
#include "platform/utf8.hpp"
#include "preview_storage/preview_storage.hpp"

namespace vxl::compression_editor {

namespace {

// The name goes into `created` before it is tracked, so the caller can delete it even if tracking
// fails. The tracking result comes back through `tracked`, and callers must look at it before they
// start a tool.
std::string poster_path(PreviewJob& job, std::vector<std::string>& created, Result<void>& tracked) {
  std::string path = PreviewJob::new_preview_path("png");
  created.push_back(path);
  tracked = job.track(path);
  return path;
}

Result<void> probe_timed(PreviewJob& job, const std::string& file, bool video, const std::string& mode, Json& info,
                         std::vector<std::string>& created, ToolSlots& slots) {
  auto ffmpeg = VXL_TRY(resolve_preview_tool(job, slots.ffmpeg, "ffmpeg"));
  std::vector<std::string> args = {"-nostdin", "-hide_banner"};
  for (auto& arg : media::ffmpeg_input_args(file)) args.push_back(std::move(arg));
  // No output: FFmpeg prints the input's header and stops with a failure status.
  auto header = VXL_TRY(run_ffmpeg_preview(job, ffmpeg, args));
  auto parsed = media::parse_ffmpeg_decode_log(platform::decode_utf8_lossy(header.err), false);
  // An unknown duration becomes 0.0, which crop accepts and the trim check below refuses.
  info["duration"] = parsed.durationSeconds.value_or(0.0);
  // Sound without a video stream gets no width, height or frame rate at all, so it fails the crop
  // check in probe_editor_media.
  if (!parsed.videoStreamDetails.empty()) {
    const auto& stream = parsed.videoStreamDetails.front();
    info["width"] = stream.width.value_or(0);
    info["height"] = stream.height.value_or(0);
    info["frameRate"] = stream.frameRate.value_or(30.0);
  }
  if (video) {
    if (preview_storage::below_preview_floor(job.services().free_space()))
      return std::unexpected(std::string(preview_storage::kDiskMessage));
    Result<void> tracked;
    std::string poster = poster_path(job, created, tracked);
    if (!tracked) return std::unexpected(tracked.error());
    // `args` still holds the input arguments of the header run; adding an output turns the same
    // command into one that decodes a single frame.
    args.insert(args.end(), {"-frames:v", "1", "-update", "1", "-y", poster});
    auto run = VXL_TRY(run_ffmpeg_preview(job, ffmpeg, args));
    if (run.exit_code != 0) {
      remove_quietly(poster);  // no poster, no error: the editor works without one
    } else {
      // The decoded frame is what the editor shows: a rotated video's poster is upright.
      if (auto size = read_png_size(poster)) {
        info["width"] = size->first;
        info["height"] = size->second;
      }
      info["poster"] = poster;
    }
  }
  // Written as !(x > 0) so that NaN is refused along with zero. By now a poster may exist; it is
  // already in `created`.
  if (mode == "trim" && !(info["duration"].get<double>() > 0))
    return std::unexpected("Couldn't read the duration of " + file);
  if (is_gif_path(file)) {
    auto movie = VXL_TRY(render_gif_preview(job, ffmpeg, file));
    created.push_back(movie);
    info["playbackPath"] = movie;
  }
  return {};
}

Result<void> probe_still(PreviewJob& job, const std::string& file, Json& info, std::vector<std::string>& created,
                         ToolSlots& slots) {
  if (preview_storage::below_preview_floor(job.services().free_space()))
    return std::unexpected(std::string(preview_storage::kDiskMessage));
  Result<void> tracked;
  std::string poster = poster_path(job, created, tracked);
  if (!tracked) return std::unexpected(tracked.error());
  // The lambda gathers the failures of finding the tool, running it and parsing its output into
  // one result, so the poster is removed in a single place. One ImageMagick run serves twice: it
  // writes the poster and prints the source's dimensions to stdout.
  auto source_size = [&]() -> Result<std::pair<std::uint32_t, std::uint32_t>> {
    auto magick = VXL_TRY(resolve_preview_tool(job, slots.magick, "magick"));
    auto run = VXL_TRY(run_preview_tool(job, magick, magick_preview_args(file, poster)));
    if (run.exit_code != 0)
      return std::unexpected(
          preview_storage::preview_failure_message(platform::decode_utf8_lossy(run.err), job.services().free_space()));
    return parse_image_dimensions(run.out);
  }();
  if (!source_size) {
    remove_quietly(poster);
    return std::unexpected(source_size.error());
  }
  // Unlike in probe_timed, an unreadable poster is an error here. The file is left for the caller,
  // who finds it in `created`.
  auto poster_size = VXL_TRY(read_png_size(poster));
  info["posterWidth"] = poster_size.first;
  info["posterHeight"] = poster_size.second;
  info["width"] = source_size->first;
  info["height"] = source_size->second;
  info["poster"] = poster;
  return {};
}

// The editors' objects list their keys in byte order, whatever order they were filled in.
Json sorted_keys(const Json& info) {
  // For a still image this gives height, poster, posterHeight, posterWidth, temporal, video,
  // width.
  std::vector<std::string> keys;
  for (const auto& [key, _] : info.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  Json out = Json::object();
  for (const auto& key : keys) out[key] = info.at(key);
  return out;
}

// A missing key, a fraction and zero all fail, so the 0 that probe_timed stores for an unknown
// width does not pass as a size.
bool positive_integer(const Json& info, const char* key) {
  auto found = info.find(key);
  return found != info.end() && found->is_number_integer() && found->get<std::int64_t>() > 0;
}

}  // namespace

// `temporal` and `video` must be at least as long as `files`; the caller checks this.
Result<Json> probe_editor_media(PreviewJob& job, const EditorSelection& selection, std::vector<std::string>& created,
                                ToolSlots& slots) {
  Json result = Json::array();
  for (std::size_t i = 0; i < selection.files.size(); ++i) {
    const std::string& file = selection.files[i];
    Json info = Json::object();
    info["temporal"] = static_cast<bool>(selection.temporal[i]);
    info["video"] = static_cast<bool>(selection.video[i]);
    // `video` matters only for timed files; a still image gets its poster regardless.
    VXL_TRY(selection.temporal[i] ? probe_timed(job, file, selection.video[i], selection.mode, info, created, slots)
                                  : probe_still(job, file, info, created, slots));
    // Crop needs a real pixel area, so this runs after the probe, when a decoded poster may
    // already have replaced the header's size.
    if (selection.mode == "crop" && !(positive_integer(info, "width") && positive_integer(info, "height")))
      return std::unexpected("Couldn't read the dimensions of " + file);
    result.push_back(sorted_keys(info));
  }
  return result;
}

}  // namespace vxl::compression_editor
