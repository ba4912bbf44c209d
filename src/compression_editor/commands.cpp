/*
 * Binds the editor's command names to their bodies and implements the ones that run FFmpeg or
 * ImageMagick. The bodies here read their arguments, check the calling window and its path, and
 * only then begin a PreviewJob, so a refused call starts no tool. A file made for the page is
 * recorded for its window after the run has succeeded. On failure the error is returned and
 * nothing is recorded.
 */
#include "compression_editor/commands.hpp"

#include <sys/stat.h>

#include <cmath>

#include "compression_editor/editor_probe.hpp"
#include "compression_editor/native_views.hpp"
#include "compression_editor/pixel_formats.hpp"
#include "compression_editor/preview_args.hpp"
#include "compression_editor/preview_runs.hpp"
#include "conversion_files/temp_files.hpp"
#include "conversion_jobs/local_tool.hpp"
#include "conversion_jobs/tool_location.hpp"
#include "media/input_args.hpp"
#include "platform/utf8.hpp"
#include "preview_storage/preview_storage.hpp"
#include "platform/result.hpp"

namespace vxl::compression_editor {

namespace ps = preview_storage;
using shell::Call;
namespace arg = shell::arg;

namespace {

Result<Json> fail(std::string_view sentence) { return std::unexpected(std::string(sentence)); }

// A preview handed to the page belongs to its window: when the window goes, the file goes.
void hand_to_window(std::string_view label, const std::string& path) {
  conversion_files::record_window_temp_file(label, path);
}

// Also asked for converter windows by compression_source_headers, not just for "main". The path
// has to be absolute and name an existing regular file before the scope is consulted. A preview
// temp file passes even when the window's scope does not cover it, so a page can use a preview
// that an earlier command made.
bool main_may_preview(Call& call, const std::string& path) {
  if (!ps::is_absolute_path(path) || !ps::is_existing_regular_file(path)) return false;
  return ps::scope_allows_file(call.app(), call.label(), path) || ps::is_preview_temp_file(path);
}

Result<Json> quick_editor_metadata(Call& call) {
  EditorSelection selection;
  selection.files = VXL_TRY(call.texts("files"));
  selection.temporal = VXL_TRY(call.booleans("temporal"));
  selection.video = VXL_TRY(call.booleans("video"));
  selection.mode = VXL_TRY(call.text("mode"));
  // The main window may mix files from its scope with preview temp files, so its paths are checked
  // one by one. An empty list has to be refused separately, because the loop would accept it.
  // Other windows go through check_editor_selection.
  if (call.label() == "main") {
    if (selection.files.empty()) return fail("The preview selection is no longer available");
    for (const auto& path : selection.files)
      if (!main_may_preview(call, path)) return fail("The preview selection is no longer available");
  } else {
    VXL_TRY(ps::check_editor_selection(call.app(), call.label(), selection.files));
  }
  // The three lists run in parallel, and probe_editor_media indexes the flags by file position
  // without a bounds check. Three files with two `temporal` flags must therefore stop here.
  if (selection.temporal.size() != selection.files.size() || selection.video.size() != selection.files.size() ||
      (selection.mode != "crop" && selection.mode != "trim"))
    return fail("Invalid editor selection");

  auto job = VXL_TRY(PreviewJob::begin(call.app(), call.label()));
  // Declared outside the probe so that the names survive its failure: the probe adds each file it
  // writes, and this function either deletes them all or hands them all to the window.
  std::vector<std::string> created;
  ToolSlots slots;
  auto probed = probe_editor_media(job, selection, created, slots);
  if (!probed) {
    for (const auto& path : created) remove_quietly(path);
    return std::unexpected(probed.error());
  }
  // Reached only when the whole selection was probed. A failure on the third file also discards
  // the posters of the first two.
  for (const auto& path : created) hand_to_window(call.label(), path);
  return std::move(*probed);
}

Result<Json> quick_editor_poster(Call& call) {
  auto path = VXL_TRY(call.text("path"));
  auto position = VXL_TRY(call.number("position"));
  // There are two ways in: a converter window asking about a preview temp file, or "main" asking
  // about a file it may select. Any other pairing is refused with the same sentence as a bad
  // position.
  bool accepted = (ps::is_converter_window(call.label()) && ps::is_preview_temp_file(path)) ||
                  (call.label() == "main" && ps::is_selectable_file(call.app(), call.label(), path));
  // The isfinite test is needed beside the comparison, since NaN < 0 is false and NaN would
  // otherwise reach FFmpeg's arguments.
  if (!accepted || !std::isfinite(position) || position < 0) return fail("Invalid preview frame");

  auto job = VXL_TRY(PreviewJob::begin(call.app(), call.label()));
  auto ffmpeg = job.services().detect_tool(call.app(), "ffmpeg");
  if (!ffmpeg) return fail("FFmpeg is needed to preview this file");
  if (ps::below_preview_floor(job.services().free_space())) return fail(ps::kDiskMessage);
  std::string output = PreviewJob::new_preview_path("png");
  // Tracking comes before the run, so a failure to track returns while no file has been written
  // yet.
  VXL_TRY(job.track(output));
  auto run = run_ffmpeg_preview(job, *ffmpeg, poster_frame_args(path, position, output));
  struct stat st {};
  // A zero exit status is not enough: FFmpeg can end normally without writing a frame, for
  // instance when the position lies past the end. The picture has to exist and hold at least one
  // byte.
  if (run && run->exit_code == 0 && ::stat(output.c_str(), &st) == 0 && st.st_size > 0) {
    hand_to_window(call.label(), output);
    return Json(output);
  }
  remove_quietly(output);
  // A run that never produced a result has no stderr to read, so its own error is returned first.
  // Otherwise the message is built from FFmpeg's stderr and the free space left at this moment.
  if (!run) return std::unexpected(run.error());
  return std::unexpected(
      ps::preview_failure_message(platform::decode_utf8_lossy(run->err), job.services().free_space()));
}

Result<Json> compression_source_headers(Call& call) {
  auto path = VXL_TRY(call.text("path"));
  auto manual = VXL_TRY(call.text("manualToolPath"));
  if (!ps::is_converter_window(call.label()) || !main_may_preview(call, path))
    return fail("The compression source is no longer available");
  // The page may name its own tool in `manualToolPath`; program_for_page settles which program is
  // used, and an error there ends the call before a job begins.
  std::string program = VXL_TRY(conversion_jobs::program_for_page(call.app(), call.label(), "ffmpeg", manual));
  std::vector<std::string> args = {"-nostdin", "-hide_banner"};
  for (auto& arg : media::ffmpeg_input_args(path)) args.push_back(std::move(arg));
  auto job = VXL_TRY(PreviewJob::begin(call.app(), call.label()));
  // No output is named: FFmpeg describes the input and exits with a failure status, which
  // says nothing about the description.
  auto run = VXL_TRY(run_ffmpeg_preview(job, program, args));
  // FFmpeg writes the description to stderr. The lossy decoding keeps the answer valid text even
  // when the file's tags contain bytes that are not UTF-8.
  return Json(platform::decode_utf8_lossy(run.err));
}

Result<Json> gif_preview_movie(Call& call) {
  auto path = VXL_TRY(call.text("path"));
  // Narrower than main_may_preview: being in the window's scope does not help here, the GIF has to
  // be a preview temp file.
  if (!ps::is_converter_window(call.label()) || !ps::is_absolute_path(path) || !ps::is_existing_regular_file(path) ||
      !ps::is_preview_temp_file(path) || !is_gif_path(path))
    return fail("Invalid GIF preview");
  auto job = VXL_TRY(PreviewJob::begin(call.app(), call.label()));
  auto ffmpeg = job.services().detect_tool(call.app(), "ffmpeg");
  if (!ffmpeg) return fail("FFmpeg is needed to preview this GIF");
  auto movie = VXL_TRY(render_gif_preview(job, *ffmpeg, path));
  // The movie is recorded only after render_gif_preview succeeded; on its failure VXL_TRY has
  // already returned.
  hand_to_window(call.label(), movie);
  return Json(movie);
}

Result<Json> video_encoder_pixel_formats(Call& call) {
  auto manual = VXL_TRY(call.text("manualToolPath"));
  if (!ps::is_converter_window(call.label())) return fail("Open encoding settings in the converter");
  std::string program = VXL_TRY(conversion_jobs::program_for_page(call.app(), call.label(), "ffmpeg", manual));
  auto job = VXL_TRY(PreviewJob::begin(call.app(), call.label()));
  // The cache is keyed by the program's path, size and modification time, so an FFmpeg replaced in
  // place is queried again. On a miss it runs the program once per listed encoder, and one failed
  // run fails the whole command with nothing cached.
  auto formats = VXL_TRY(EncoderPixelFormatCache::instance().formats(job, program));
  Json answer = Json::object();
  for (const auto& [encoder, names] : formats) answer[encoder] = names;
  return answer;
}

}  // namespace

// The argument names here have to match those the bodies read from the call. `windows` stays empty
// in each entry, because the bodies check the calling window themselves; a new command needs such
// a check in its body too.
void register_compression_editor_commands(shell::CommandTable& table) {
  using shell::Mode;
  table.add({.name = "quick_editor_metadata",
             .mode = Mode::Async,
             .windows = {},
             .args = {arg::texts("files"), arg::booleans("temporal"), arg::booleans("video"), arg::text("mode")},
             .body = quick_editor_metadata});
  table.add({.name = "quick_editor_poster",
             .mode = Mode::Async,
             .windows = {},
             .args = {arg::text("path"), arg::number("position")},
             .body = quick_editor_poster});
  table.add({.name = "compression_source_headers",
             .mode = Mode::Async,
             .windows = {},
             .args = {arg::text("path"), arg::text("manualToolPath")},
             .body = compression_source_headers});
  table.add({.name = "gif_preview_movie",
             .mode = Mode::Async,
             .windows = {},
             .args = {arg::text("path")},
             .body = gif_preview_movie});
  table.add({.name = "video_encoder_pixel_formats",
             .mode = Mode::Async,
             .windows = {},
             .args = {arg::text("manualToolPath")},
             .body = video_encoder_pixel_formats});
  // The bodies from here on come from native_views.cpp.
  table.add({.name = "choose_quick_edit",
             .mode = Mode::Async,
             .windows = {},
             .args = {arg::texts("files"), arg::text_map("labels"), arg::text("editorId"), arg::text("mode"),
                      arg::values("metadata")},
             .body = choose_quick_edit});
  table.add({.name = "update_compression_preview",
             .mode = Mode::Async,
             .windows = {},
             .args = {arg::text("editorId"), arg::count("generation"), arg::optional_text("path"),
                      arg::optional_text("error"), arg::optional_text("stage"), arg::optional_number("start"),
                      arg::optional_number("position"), arg::optional_boolean("poster"),
                      arg::optional_number("estimatedBytes"), arg::optional_boolean("processing"),
                      arg::optional_boolean("sourcePreview"), arg::optional_boolean("video"),
                      arg::optional_boolean("framePreview"), arg::optional_text("playbackPath")},
             .body = update_compression_preview});
  table.add({.name = "choose_compression",
             .mode = Mode::Async,
             .windows = {},
             .args = {arg::texts("files"), arg::text_map("labels"), arg::text("editorId"),
                      arg::optional_values("losslessIndicators"), arg::optional_values("compressionControls")},
             .body = choose_compression});
  table.add({.name = "core_audio_source_precision",
             .mode = Mode::Async,
             .windows = {},
             .args = {arg::text("path")},
             .body = core_audio_source_precision});
  table.add({.name = "update_app_preview",
             .mode = Mode::Async,
             .windows = {},
             .args = {arg::value("data")},
             .body = update_app_preview});
  // The declaration gives only the kind of each argument; the allowed range of `pages`, 1 to 3, is
  // enforced in the body.
  table.add({.name = "sample_pdf_preview",
             .mode = Mode::Async,
             .windows = {},
             .args = {arg::text("filePath"), arg::count("pages"), arg::optional_boolean("poster")},
             .body = sample_pdf_preview});
  table.add({.name = "attach_app_preview",
             .mode = Mode::Async,
             .windows = {},
             .args = {arg::value("data")},
             .body = attach_app_preview});
}

}  // namespace vxl::compression_editor
