/*
 * Runs preview tools as jobs of the conversion registry and hands back their exit code and
 * captured output. A caller begins a job, resolves a tool through the job's services and passes
 * both to a run function; the job must outlive the run, which takes its label, id and time limit
 * from it. Output files are tracked in the job before a tool writes them, so a cancel can find
 * them. The GIF path adds a free space check and cleanup around such a run.
 */
#include "compression_editor/preview_runs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "compression_editor/preview_args.hpp"
#include "conversion_files/random_names.hpp"
#include "conversion_jobs/output_stream.hpp"
#include "conversion_jobs/processes.hpp"
#include "conversion_jobs/registry.hpp"
#include "conversion_jobs/tool_location.hpp"
#include "media/alpha_args.hpp"
#include "media/platform_runner.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/pipe_reader.hpp"
#include "platform/temp_dir.hpp"
#include "platform/utf8.hpp"
#include "preview_storage/preview_storage.hpp"
#include "tool_install/detection.hpp"
#include "platform/result.hpp"

namespace vxl::compression_editor {

namespace {

using Clock = std::chrono::steady_clock;
// After the tree was ended: how long its exit and its pipes may still take before the run
// stops waiting for them (a process that left the tree may hold a pipe open).
constexpr std::chrono::milliseconds kAfterKill{2000};

}  // namespace

std::optional<std::string> locate_preview_tool(shell::App& app, std::string_view tool_id) {
  auto found = tool_install::detect_tool(app, tool_id);
  if (!found) return std::nullopt;
  return std::move(found->path);
}

// Works on a copy of the managed record and fills only the functions left empty, so a record may
// replace one service and keep the default for the other.
PreviewServices preview_services(shell::App& app) {
  PreviewServices services;
  if (app.states().has<PreviewServices>()) services = app.state<PreviewServices>();
  if (!services.free_space) services.free_space = [] { return preview_storage::temp_free_space(); };
  if (!services.detect_tool) services.detect_tool = locate_preview_tool;
  return services;
}

Result<PreviewJob> PreviewJob::begin(shell::App& app, std::string_view label) {
  std::string id = "preview-" + conversion_files::random_uuid();
  // A refusal returns here, before a PreviewJob exists, so no destructor tries to finish a job
  // that was never registered.
  VXL_TRY(conversion_jobs::begin_conversion(label, id));
  return PreviewJob(app, std::string(label), std::move(id), preview_services(app));
}

PreviewJob::~PreviewJob() {
  // A moved-from job has an empty id, so only the object now holding the id ends the registry
  // entry.
  if (m_id.empty()) return;
  // Every child was reaped before its run answered; a job a cancel still holds leaves the
  // registry once its last process is gone.
  if (!conversion_jobs::finish_conversion(m_label, m_id)) conversion_jobs::abandon_conversion(m_label, m_id);
}

Result<void> PreviewJob::track(const std::string& path) {
  return conversion_jobs::track_conversion_path(m_label, m_id, path);
}

// Only composes a name and creates nothing; the caller has to pass it to track() before a tool
// writes there.
std::string PreviewJob::new_preview_path(std::string_view extension) {
  return platform::join_path(platform::temp_dir(),
                             "stage-temp-" + conversion_files::random_uuid() + "." + std::string(extension));
}

void remove_quietly(const std::string& path) { (void)::unlink(path.c_str()); }

Result<PreviewRunOutput> run_preview_tool(PreviewJob& job, const std::string& program,
                                          const std::vector<std::string>& args) {
  platform::SpawnOptions command{.program = program,
                                 .args = args,
                                 .env = conversion_jobs::configure_magick_command(program),
                                 .out = platform::Output::pipe(),
                                 .err = platform::Output::pipe()};
  // Taken before the spawn, so the time needed to start the tool counts against the limit.
  auto deadline = Clock::now() + job.services().run_limit;
  auto guard = conversion_jobs::spawn_conversion_process(command, job.label(), job.id());
  if (!guard) return std::unexpected(guard.error().text);

  // Standard output is bounded as a conversion's is; of the error output the last part is kept,
  // as a conversion keeps it: it ends with why the tool stopped, and FFmpeg's description of an
  // input comes after its complaints about the input's packets.
  std::optional<platform::PipeReader> out, err;
  // Both readers start before the wait, because a tool that fills a pipe nobody drains would block
  // and never exit.
  try {
    out.emplace(conversion_jobs::read_conversion_stdout(*guard, guard->take_stdout()));
    err.emplace(conversion_jobs::read_stderr_tail(guard->take_stderr()));
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));  // the guard ends the tree
  }
  // The exit and both pipes within the limit, at which the whole tree is ended (a descendant
  // holding the pipes with it); the guard then unlists the empty slot.
  platform::PipeReader* readers[] = {&*out, &*err};
  auto waited = conversion_jobs::wait_conversion_child(*guard, readers,
                                                       conversion_jobs::ConversionTimeLimit{deadline, kAfterKill});
  if (!waited) return std::unexpected(waited.error());
  // Checked before the timeout, so a cancelled job answers with the registry's sentence and its
  // ended tool is not reported as slow.
  VXL_TRY(conversion_jobs::ensure_conversion_active(job.label(), job.id()));
  if (waited->timed_out || !waited->status) return std::unexpected(std::string(kPreviewTooSlow));
  if (!waited->readers_ended) return std::unexpected(std::string("Couldn't read the preview tool's output"));
  // Joined only once the wait has reported both readers ended, so a process still holding a pipe
  // open cannot stall the call here.
  auto out_bytes = out->join();
  auto err_bytes = err->join();
  for (const auto* read : {&out_bytes, &err_bytes}) {
    if (read->failed) return std::unexpected(std::string("Couldn't read the preview tool's output"));
    if (read->error) return std::unexpected(*read->error);
  }
  if (out_bytes.over_limit)
    return std::unexpected(conversion_jobs::stdout_over_limit_sentence(platform::file_name(program).value_or(program)));
  return PreviewRunOutput{static_cast<std::uint32_t>(waited->status->value()), std::move(out_bytes.bytes),
                          std::move(err_bytes.bytes)};
}

// The time limit covers the tool run alone, since its deadline is set after the rewrite. A failed
// rewrite returns its error and starts no preview run.
Result<PreviewRunOutput> run_ffmpeg_preview(PreviewJob& job, const std::string& program,
                                            const std::vector<std::string>& args) {
  auto rewritten = VXL_TRY(media::alpha_args_blocking(program, args, media::run_tool_with_platform));
  return run_preview_tool(job, program, rewritten);
}

Result<std::string> resolve_preview_tool(PreviewJob& job, std::optional<std::string>& slot, std::string_view tool_id) {
  if (slot) return *slot;
  auto found = job.services().detect_tool(job.app(), tool_id);
  if (!found)
    return std::unexpected(std::string(tool_id == "ffmpeg" ? kFfmpegNeededToInspect : kMagickNeededToInspect));
  // Only a success fills the slot, so after a failed lookup the next call detects again.
  slot = *found;
  return *found;
}

Result<std::string> render_gif_preview(PreviewJob& job, const std::string& ffmpeg, const std::string& gif) {
  if (preview_storage::below_preview_floor(job.services().free_space()))
    return std::unexpected(std::string(preview_storage::kDiskMessage));
  std::string output = PreviewJob::new_preview_path("mp4");
  // Tracking precedes the run so that a cancel during encoding can delete the partial movie. If
  // the job is already cancelled, this returns before FFmpeg starts.
  VXL_TRY(job.track(output));
  auto run = run_preview_tool(job, ffmpeg, gif_preview_args(gif, output));
  if (!run || run->exit_code != 0) {
    remove_quietly(output);
    if (!run) return std::unexpected(run.error());
    // Free space is measured again, because the encoding itself may have used up what the first
    // check found.
    return std::unexpected(
        preview_storage::preview_failure_message(platform::decode_utf8_lossy(run->err), job.services().free_space()));
  }
  return output;
}

Result<std::pair<std::uint32_t, std::uint32_t>> read_png_size(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("Couldn't read the poster image: " + platform::last_os_error_text());
  unsigned char header[24];
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so it repeats until 24 have arrived. An interrupted
  // read is retried; end of file or another error leaves the count short, which is refused below
  // as not a PNG.
  while (got < sizeof header) {
    ssize_t n = ::read(fd, header + got, sizeof header - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got < sizeof header || std::memcmp(header, signature, 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0)
    return std::unexpected(std::string("Couldn't read the poster image: not a PNG file"));
  // PNG stores numbers with the highest byte first: 00 00 06 40 is 1600. Each byte is widened to
  // unsigned before shifting, as a high byte shifted by 24 would not fit a signed int.
  auto be32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(header[at]) << 24 | static_cast<std::uint32_t>(header[at + 1]) << 16 |
           static_cast<std::uint32_t>(header[at + 2]) << 8 | static_cast<std::uint32_t>(header[at + 3]);
  };
  // The 8-byte signature, 4-byte chunk length and "IHDR" fill bytes 0 to 15, so the width starts
  // at 16 and the height at 20.
  return std::pair{be32(16), be32(20)};
}

}  // namespace vxl::compression_editor
