/*
 * Converts a validated animation to APNG in two child-process runs that meet in a temporary
 * folder. ImageMagick writes numbered frames there, a list with each frame's duration is written
 * beside them, and FFmpeg reads that list to produce the output. The frame numbering, the list
 * entries and the layout's delays must agree in order and count. The folder object owns the
 * intermediate files and has to stay alive until the second run ends. Free space is checked before
 * the folder exists and again against the estimated size of the frames.
 */
#include "animated_image/preserve.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <fmt/format.h>

#include "conversion_jobs/output_stream.hpp"
#include "conversion_jobs/processes.hpp"
#include "conversion_jobs/tool_errors.hpp"
#include "conversion_jobs/tool_location.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/temp_dir.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"
#include "platform/result.hpp"

namespace vxl::animated_image {

namespace {

constexpr std::string_view kToolFailed = "Couldn’t preserve the animated image: ";

// Clamps to the largest 64-bit value on overflow, so a huge canvas yields a need no disk meets
// rather than a small wrapped number that would pass the check.
std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// Removes the folder with its content however the preservation ends; a failed removal is
// not reported.
class FramesFolder {
 public:
  // mkdtemp replaces the six X characters inside the string itself, so afterwards the pattern is
  // the real path; the folder is accessible to its owner only.
  static Result<FramesFolder> create() {
    std::string pattern = platform::temp_dir() + "/" + std::string(kFramesFolderPrefix) + "XXXXXX";
    // mkdtemp draws a fresh name on every call and never reuses an existing folder.
    if (!::mkdtemp(pattern.data())) return std::unexpected(platform::last_os_error_text());
    return FramesFolder(std::move(pattern));
  }
  // The exchange leaves the source with an empty path, which its destructor takes as nothing to
  // remove; otherwise the moved-from object could delete the folder still in use.
  FramesFolder(FramesFolder&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
  FramesFolder(const FramesFolder&) = delete;
  FramesFolder& operator=(const FramesFolder&) = delete;
  FramesFolder& operator=(FramesFolder&&) = delete;
  ~FramesFolder() {
    if (m_path.empty()) return;
    std::error_code ignored;
    // The error_code overload puts a file system failure into the variable instead of throwing it
    // out of a destructor.
    std::filesystem::remove_all(m_path, ignored);
  }
  std::string join(std::string_view name) const { return m_path + "/" + std::string(name); }

 private:
  explicit FramesFolder(std::string path) : m_path(std::move(path)) {}
  std::string m_path;
};

Result<void> write_file(const std::string& path, std::string_view text) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(platform::last_os_error_text());
  std::size_t done = 0;
  // A write may accept only part of the text, so the loop resumes at the first unwritten byte, and
  // an interrupted call is repeated.
  while (done < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(platform::last_os_error_text());
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close, so its result decides whether the file
  // counts as written.
  if (!fd.close()) return std::unexpected(platform::last_os_error_text());
  return {};
}

}  // namespace

// For a 1000 by 500 canvas with 10 frames: 500,000 pixels times 4 bytes times 10 is 20,000,000
// bytes, to which the reserve is added.
std::uint64_t free_space_need(const AnimationLayout& layout) {
  std::uint64_t pixels = saturating_multiply(layout.width, layout.height);
  std::uint64_t bytes = saturating_multiply(saturating_multiply(pixels, 4), layout.delays.size());
  return saturating_add(bytes, kPreviewReserve);
}

// Delays are split into seconds and a three-digit remainder: 1250 becomes 1.250 and 40 becomes
// 0.040. Without the zero padding 40 would read as 0.40, ten times too long. Indexes start at 0
// with six digits to match the names ImageMagick writes; the framerate of 1000 gives each still
// image a millisecond time base.
std::string ffconcat_text(const std::vector<std::uint32_t>& delays) {
  std::string text = "ffconcat version 1.0\n";
  for (std::size_t i = 0; i < delays.size(); ++i) {
    text += fmt::format("file frame-{:06}.png\noption framerate 1000\nduration {}.{:03}\n", i, delays[i] / 1000,
                        delays[i] % 1000);
  }
  return text;
}

Result<std::string> run_animation_tool(const std::string& program, const std::vector<std::string>& args,
                                       const std::string& label, const std::optional<std::string>& conversion_id) {
  platform::SpawnOptions command{.program = program,
                                 .args = args,
                                 .env = conversion_jobs::configure_magick_command(program),
                                 .out = platform::Output::pipe(),
                                 .err = platform::Output::pipe()};
  // The view points into the caller's string, which outlives this call.
  std::optional<std::string_view> id;
  if (conversion_id) id = *conversion_id;
  auto guard = conversion_jobs::spawn_conversion_process(command, label, id);
  if (!guard) return std::unexpected(guard.error().text);
  // Of the error output only the last part is kept, and only a failed run says it: a tool
  // that writes without end costs no more memory than one that says why it stopped.
  std::optional<platform::PipeReader> errors_reader;
  try {
    errors_reader.emplace(conversion_jobs::read_stderr_tail(guard->take_stderr()));
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));  // the guard ends the tree
  }
  platform::PipeReader::Result errors;
  // Takes over the guard and waits for the process while both pipes are read; the tail of the
  // error output lands in errors for use below.
  auto ended = VXL_TRY(conversion_jobs::wait_with_readers(std::move(*guard), &*errors_reader, &errors));
  // Tested before the exit status, so a run with too much output is reported by that cause and not
  // by its status.
  if (ended.stdout_over_limit)
    return std::unexpected(std::string(kToolFailed) +
                           conversion_jobs::stdout_over_limit_sentence(platform::file_name(program).value_or(program)));
  if (ended.status == 0) return std::move(ended.stdout_bytes);

  // Text that is not valid UTF-8 is shown as nothing rather than half-decoded.
  std::string text = std::move(errors.bytes);
  // Lossy decoding leaves valid UTF-8 unchanged, so any difference means the bytes were invalid.
  if (platform::decode_utf8_lossy(text) != text) text.clear();
  return std::unexpected(std::string(kToolFailed) + conversion_jobs::summarize_tool_errors(text));
}

Result<void> preserve_animated_image(const PreserveRequest& request, const FreeSpace& free_space) {
  // An unknown amount of free space passes both this check and the next; only a known shortage
  // stops the work.
  if (auto free = free_space(); free && *free < kPreviewReserve)
    return std::unexpected(
        std::string("Not enough free disk space for a preview. Free some space, then reopen the file."));
  auto folder = VXL_TRY(FramesFolder::create());
  if (auto free = free_space(); free && *free < free_space_need(request.layout))
    return std::unexpected(
        std::string("Not enough free disk space to preserve every animation frame. Free some space and try again."));

  // The limits stand before the input so that they apply while it is read. Frames of an animated
  // WebP may cover only part of the canvas; coalescing expands each to the full picture, so it can
  // stand alone as a PNG.
  std::vector<std::string> magick_args{"-limit", "memory",      "128MiB",    "-limit",
                                       "map",    "256MiB",      "-limit",    "disk",
                                       "512MiB", request.input, "-coalesce", folder.join("frame-%06d.png")};
  VXL_TRY(run_animation_tool(request.magick, magick_args, request.label, request.conversion_id));

  // The list names its frames without a folder, and FFmpeg resolves such names against the list's
  // own location, so it must lie beside them.
  const std::string list = folder.join("frames.ffconcat");
  if (auto written = write_file(list, ffconcat_text(request.layout.delays)); !written) return written;

  // Passthrough keeps the listed timing without duplicating or dropping frames. The last frame has
  // no successor to mark its end, so its delay is passed separately: 250 becomes 250/1000 of a
  // second. Taking the last delay requires a non-empty list, which validation ensures. The format
  // is named because the .png ending alone would not select APNG.
  std::vector<std::string> ffmpeg_args{
      "-nostdin",  "-v",          "error",        "-y",
      "-safe",     "0",           "-i",           list,
      "-fps_mode", "passthrough", "-pix_fmt",     "rgba",
      "-plays",    "1",           "-final_delay", fmt::format("{}/1000", request.layout.delays.back()),
      "-f",        "apng",        request.output};
  VXL_TRY(run_animation_tool(request.ffmpeg, ffmpeg_args, request.label, request.conversion_id));
  return {};
}

}  // namespace vxl::animated_image
