#pragma once
// What the crop and trim editors draw and measure with, per selected file: whether it is timed
// media, its duration, pixel size and frame rate, a poster picture and, for an animated GIF, a
// movie the web view can play. Timed media are read with FFmpeg, still images with
// ImageMagick, one file and one run at a time.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "compression_editor/preview_runs.hpp"
#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl::compression_editor {

struct EditorSelection {
  std::vector<std::string> files;
  std::vector<bool> temporal;  // per file: read with FFmpeg (else a still image)
  std::vector<bool> video;     // per timed file: a poster is wanted
  std::string mode;            // "crop" or "trim"
};

struct ToolSlots {
  std::optional<std::string> ffmpeg;
  std::optional<std::string> magick;
};

// One object per file, keys in byte order. Every file the probe writes is appended to
// `created` (a poster as soon as its name is chosen, a movie once it exists); on a failure
// they stay on disk for the caller to delete.
[[nodiscard]] Result<Json> probe_editor_media(PreviewJob& job, const EditorSelection& selection,
                                              std::vector<std::string>& created, ToolSlots& slots);

}  // namespace vxl::compression_editor
