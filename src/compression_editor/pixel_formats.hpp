#pragma once
// Which pixel formats each of 27 video encoders of the user's FFmpeg accepts, asked one
// encoder at a time and kept per FFmpeg program (its path, size and last-write time), so a
// repeated call for an unchanged program starts no process.
#include <array>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "compression_editor/preview_runs.hpp"
#include "platform/result.hpp"

namespace vxl::compression_editor {

inline constexpr std::array<std::string_view, 27> kPixelFormatEncoders = {
    "libx264",     "libx264rgb", "libopenh264", "libx265",   "libvpx", "libvpx-vp9", "libaom-av1",
    "mpeg4",       "mpeg2video", "mpeg1video",  "mjpeg",     "ffv1",   "huffyuv",    "utvideo",
    "magicyuv",    "prores",     "prores_ks",   "prores_aw", "png",    "gif",        "libtheora",
    "libopenjpeg", "rv10",       "rv20",        "wmv1",      "wmv2",   "flv"};

using EncoderPixelFormats = std::map<std::string, std::vector<std::string>>;

// "<path>:<size>:<mtime ns>", or "<path>:-:-" when the file's metadata cannot be read.
std::string encoder_tool_key(const std::string& program);

// Process-wide, at most 4 entries: a full map is emptied before the next one is stored. The
// lock is held across one call's runs, so a call that waited behind another for the same
// program finds its answer and starts nothing.
class EncoderPixelFormatCache {
 public:
  static constexpr std::size_t capacity = 4;
  static EncoderPixelFormatCache& instance();

  // Asks each encoder through `job` on a miss; a failed run fails the call and stores nothing.
  [[nodiscard]] Result<EncoderPixelFormats> formats(PreviewJob& job, const std::string& program);
  std::size_t size();

 private:
  std::mutex m_mutex;
  std::map<std::string, EncoderPixelFormats> m_entries;
};

}  // namespace vxl::compression_editor
