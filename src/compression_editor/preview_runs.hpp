#pragma once
// Short FFmpeg and ImageMagick runs that make the editors' previews. Each command call opens a
// PreviewJob: a job of the calling window in the conversion registry, so that every preview
// child is a child of the registry's process layer and the files a preview writes are listed
// there. Closing the window (or anything else that cancels the window's conversions) ends the
// running tool's whole tree and deletes those files; an update waits while one runs. A run
// has a hard time limit, at which its whole tree is ended.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "platform/result.hpp"

namespace vxl::compression_editor {

inline constexpr std::chrono::milliseconds kPreviewRunLimit{20000};
inline constexpr std::string_view kPreviewTooSlow = "Reading the preview took too long";
inline constexpr std::string_view kFfmpegNeededToInspect = "FFmpeg is needed to inspect this file";
inline constexpr std::string_view kMagickNeededToInspect = "ImageMagick is needed to inspect this image";

// What the preview commands ask of the rest of the program. Start-up may manage its own
// record (tool detection, other figures); without one the defaults below serve.
struct PreviewServices {
  // Free bytes of the temporary folder, none when unknown.
  std::function<std::optional<std::uint64_t>()> free_space;
  // A usable program for "ffmpeg" or "magick", none when there is no such tool. Blocking.
  std::function<std::optional<std::string>(shell::App&, std::string_view tool_id)> detect_tool;
  std::chrono::milliseconds run_limit = kPreviewRunLimit;
};

// The managed record, or the defaults: the temporary folder's statvfs, and the tool detection's
// program (the user's own, a managed copy or the system's, whichever answers its version probe).
PreviewServices preview_services(shell::App& app);
std::optional<std::string> locate_preview_tool(shell::App& app, std::string_view tool_id);

// One command call's job in the conversion registry, under the calling window's label and an
// id of its own ("preview-<uuid>"), finished when it goes.
class PreviewJob {
 public:
  [[nodiscard]] static Result<PreviewJob> begin(shell::App& app, std::string_view label);
  PreviewJob(PreviewJob&& other) noexcept
      : m_app(other.m_app),
        m_label(std::move(other.m_label)),
        m_id(std::exchange(other.m_id, {})),
        m_services(std::move(other.m_services)) {}
  PreviewJob& operator=(PreviewJob&&) = delete;
  PreviewJob(const PreviewJob&) = delete;
  PreviewJob& operator=(const PreviewJob&) = delete;
  ~PreviewJob();

  shell::App& app() const { return *m_app; }
  const std::string& label() const { return m_label; }
  const std::string& id() const { return m_id; }
  const PreviewServices& services() const { return m_services; }

  // Lists a file the preview is about to write, so that a cancel deletes it. Refuses (and
  // deletes the file) once the job was cancelled.
  [[nodiscard]] Result<void> track(const std::string& path);
  // A new preview file name in the temporary folder: "stage-temp-<uuid>.<extension>".
  static std::string new_preview_path(std::string_view extension);

 private:
  PreviewJob(shell::App& app, std::string label, std::string id, PreviewServices services)
      : m_app(&app), m_label(std::move(label)), m_id(std::move(id)), m_services(std::move(services)) {}

  shell::App* m_app;
  std::string m_label;
  std::string m_id;  // empty once moved from
  PreviewServices m_services;
};

struct PreviewRunOutput {
  std::uint32_t exit_code = 0;  // 128 + the signal for a child a signal ended
  std::string out;
  std::string err;  // the last 64 to 128 KiB of it (PipeReader::Keep::Tail), from a line start
};

// Runs the program with both streams captured, in the job, within the job's time limit.
// The exit code is the caller's to judge. Errors: the system's text for a start failure,
// "Reading the preview took too long", the registry's sentence for a cancelled job, or, for a
// tool that wrote more than conversion_jobs::kStdoutLimit to its standard output (its tree is
// then ended), conversion_jobs::stdout_over_limit_sentence with the program's file name.
[[nodiscard]] Result<PreviewRunOutput> run_preview_tool(PreviewJob& job, const std::string& program,
                                                        const std::vector<std::string>& args);
// The same for FFmpeg after the transparency-keeping rewrite of the arguments.
[[nodiscard]] Result<PreviewRunOutput> run_ffmpeg_preview(PreviewJob& job, const std::string& program,
                                                          const std::vector<std::string>& args);

// The slot holds the program found by the call's first lookup of the tool.
[[nodiscard]] Result<std::string> resolve_preview_tool(PreviewJob& job, std::optional<std::string>& slot,
                                                       std::string_view tool_id);

// Writes a playable movie of the GIF as a preview file; answers its path. A failure leaves no
// file behind.
[[nodiscard]] Result<std::string> render_gif_preview(PreviewJob& job, const std::string& ffmpeg,
                                                     const std::string& gif);

// Width and height from a PNG file's header.
[[nodiscard]] Result<std::pair<std::uint32_t, std::uint32_t>> read_png_size(const std::string& path);

// Deletes a file, ignoring every failure.
void remove_quietly(const std::string& path);

}  // namespace vxl::compression_editor
