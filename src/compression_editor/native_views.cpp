/*
 * Answers the editor commands that have no native view here, without starting a tool or a job.
 * Arguments are read first, so a malformed one fails before the window is looked at; then come the
 * checks of window, paths and values. The two update commands answer null when these pass, while
 * the others end in an error even for a correct call. The wording of that error tells the page
 * whether its request was refused or the platform lacks the feature.
 */
#include "compression_editor/native_views.hpp"

#include <cmath>
#include <limits>

#include "preview_storage/preview_storage.hpp"
#include "platform/result.hpp"

namespace vxl::compression_editor {

namespace ps = preview_storage;

namespace {

Result<Json> view_error(std::string_view sentence) { return std::unexpected(std::string(sentence)); }

// Absolute, an existing regular file, and in the window's scope or one of the converter's own
// preview files (asked only when the scope refuses).
bool selectable_or_preview(shell::App& app, std::string_view label, const std::string& path) {
  if (!ps::is_absolute_path(path) || !ps::is_existing_regular_file(path)) return false;
  return ps::scope_allows_file(app, label, path) || ps::is_preview_temp_file(path);
}

// A whole number from 0 to the largest 64-bit value; anything else reads as 0.
std::uint64_t lenient_index(const Json& data) {
  auto found = data.find("index");
  if (found == data.end()) return 0;
  // The unsigned case comes first because values from 9223372036854775808 up do not fit the signed
  // read below. The signed branch serves non-negative numbers that were stored as signed. So 3
  // gives 3, while -1 and 1.0 give 0.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return found->get<std::uint64_t>();
  return 0;  // negative integers, fractions, exponents and non-numbers
}

}  // namespace

Result<Json> choose_quick_edit(shell::Call& call) {
  auto files = VXL_TRY(call.texts("files"));
  // Checked, then not needed: this platform draws no native views.
  (void)VXL_TRY(call.text_map("labels"));
  (void)VXL_TRY(call.text("editorId"));
  auto mode = VXL_TRY(call.text("mode"));
  auto metadata = VXL_TRY(call.values("metadata"));
  VXL_TRY(ps::check_editor_selection(call.app(), call.label(), files));
  // The metadata list has to hold one value per file: two files with one value are refused like an
  // unknown mode.
  if ((mode != "crop" && mode != "trim") || metadata.size() != files.size()) return view_error("Invalid editor mode");
  return view_error("The native editor requires macOS");
}

Result<Json> update_compression_preview(shell::Call& call) {
  // Checked, then not needed here.
  (void)VXL_TRY(call.text("editorId"));
  (void)VXL_TRY(call.count("generation"));
  auto path = VXL_TRY(call.optional_text("path"));
  auto estimated = VXL_TRY(call.optional_number("estimatedBytes"));
  auto playback = VXL_TRY(call.optional_text("playbackPath"));
  if (!ps::is_converter_window(call.label())) return view_error("Preview is only available to a converter window");
  // The optional values are checked only when present, so an update without path, estimate or
  // playback file is accepted.
  if (path && !ps::is_preview_temp_file(*path)) return view_error("Invalid compression preview file");
  // Zero, negative numbers, NaN and infinity are all refused as an estimate.
  if (estimated && !(std::isfinite(*estimated) && *estimated > 0)) return view_error("Invalid preview size estimate");
  if (playback && !ps::is_preview_temp_file(*playback)) return view_error("Invalid playback preview file");
  // Null is a success: the page can keep sending updates although nothing is drawn.
  return Json(nullptr);
}

Result<Json> choose_compression(shell::Call& call) {
  auto files = VXL_TRY(call.texts("files"));
  if (!ps::is_quick_worker_window(call.label()))
    return view_error("The compression editor is only available to the right-click worker");
  // Without this test an empty list would pass the loop below and get the platform sentence
  // instead of the selection error.
  if (files.empty()) return view_error("The compression selection is no longer available");
  for (const auto& path : files)
    if (!ps::is_selectable_file(call.app(), call.label(), path))
      return view_error("The compression selection is no longer available");
  return view_error("The native compression editor requires macOS");
}

Result<Json> core_audio_source_precision(shell::Call& call) {
  auto path = VXL_TRY(call.text("path"));
  // Both the window and the path have to pass, and a refusal does not say which of them failed.
  if (!ps::is_converter_window(call.label()) || !selectable_or_preview(call.app(), call.label(), path))
    return view_error("The audio source is no longer available");
  return view_error("Core Audio conversion is only available on macOS");
}

Result<Json> update_app_preview(shell::Call& call) {
  (void)VXL_TRY(call.value("data"));  // checked, then not needed on this platform
  if (call.label() != "main") return view_error("Update the preview in the converter");
  return Json(nullptr);
}

Result<Json> sample_pdf_preview(shell::Call& call) {
  auto path = VXL_TRY(call.text("filePath"));
  auto pages = VXL_TRY(call.count("pages"));
  constexpr std::string_view refused = "Invalid PDF preview selection";
  // Only 1, 2 or 3 pages are accepted. The window, the page count and the path share one refusal
  // sentence.
  if (!ps::is_converter_window(call.label()) || pages < 1 || pages > 3) return view_error(refused);
  if (!selectable_or_preview(call.app(), call.label(), path)) return view_error(refused);
  return view_error("Native PDF sampling is not available on this platform");
}

Result<Json> attach_app_preview(shell::Call& call) {
  auto data = VXL_TRY(call.value("data"));
  if (call.label() != "main") return view_error("Open the preview in the converter");
  // The order matters: `contains` and the lookup by key are meaningful only once `data` is known
  // to be an object, and the lookup only once the key exists.
  if (!data.is_object() || !data.contains("files") || !data["files"].is_array())
    return view_error("Missing preview file");
  const auto& files = data["files"];
  if (files.empty()) return view_error("The preview file is no longer available");
  for (const auto& entry : files) {
    // Reading a non-string entry as a string would throw, so it becomes an empty path and is left
    // to is_selectable_file.
    std::string path = entry.is_string() ? entry.get<std::string>() : std::string();
    if (!ps::is_selectable_file(call.app(), call.label(), path))
      return view_error("The preview file is no longer available");
  }
  auto mode = data.find("mode");
  bool known_mode = mode != data.end() && mode->is_string() &&
                    (*mode == "crop" || *mode == "trim" || *mode == "preview" || *mode == "compress");
  if (!known_mode) return view_error("Unknown preview mode");
  // The index has to point into `files`: with two files 0 and 1 pass and 2 is refused. A missing
  // or unusable index reads as 0, which is in range because the empty list was refused above.
  if (lenient_index(data) >= files.size()) return view_error("Invalid preview selection");
  return view_error("The native editor requires macOS");
}

}  // namespace vxl::compression_editor
