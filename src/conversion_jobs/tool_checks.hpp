#pragma once
// Version checks of the external tools. They print progress lines to standard output (nobody
// reads them) and run each tool with a time limit, since they run on the main thread.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "conversion_jobs/bounded_run.hpp"
#include "shell/app.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

// The per-user copy (bin first) with the system program as the fall-back.
[[nodiscard]] Result<std::string> check_local_or_global_tool(std::string_view tool_id, std::string_view argument,
                                                             std::chrono::milliseconds limit = kToolCheckLimit);
// "FFmpeg: {}; Pandoc: {}; Magick {}"
[[nodiscard]] Result<std::string> check_ffmpeg_and_pandoc(std::chrono::milliseconds limit = kToolCheckLimit);
// "Libreoffice: {}". The probe runs with a private profile: a running LibreOffice of the
// user's would otherwise take the request over and answer nothing.
[[nodiscard]] Result<std::string> check_libreoffice(std::chrono::milliseconds limit = kToolCheckLimit);
// The same check of a given program (the check above gives the tool profiles' LibreOffice).
[[nodiscard]] Result<std::string> check_libreoffice_program(const std::string& program,
                                                            std::chrono::milliseconds limit = kToolCheckLimit);

// What the RAW probe learnt of one ImageMagick: whether a "Delegates" line names a RAW
// decoder ("raw" or "dng", case-sensitive), and the first line of its `--version` output.
struct RawProbe {
  bool has_raw = false;
  std::string version;
};

// Reads `--version` output; prints every "Delegates" line it examines.
RawProbe read_raw_probe_output(std::string_view output);
// Never fails: a program that cannot be started has no RAW support and no version.
RawProbe probe_magick_raw_support(const std::string& program, std::chrono::milliseconds limit = kToolCheckLimit);
// The per-user copy: .vextrel/magick/bin/magick, else .vextrel/magick/magick, else none.
std::optional<std::string> per_user_magick();

struct RawDecision {
  Result<std::string> answer;
  // Whether `magick_install_location` is to point at the system ImageMagick.
  bool use_system = false;
};
// LibRaw's own converter (`dcraw_emu`, Debian's libraw-bin) on PATH: the RAW route decodes with
// it and hands ImageMagick a TIFF when the ImageMagick reads no RAW itself.
std::optional<std::string> find_libraw_decoder();
// The per-user copy wins when it reads RAW; else the system one when it does; else LibRaw's
// converter when it is there; else the sentence.
RawDecision decide_raw_support(const std::optional<RawProbe>& per_user, const RawProbe& system,
                               const std::optional<std::string>& libraw_decoder = std::nullopt);
// The command: probes both, opens settings.json, and records a switch to the system program.
[[nodiscard]] Result<std::string> check_raw_support(shell::App& app, std::chrono::milliseconds limit = kToolCheckLimit);

// The settings key of a tool's installed flag ("ffmpeg" → installed_optional_dependencies,
// "libreoffice", "tex", "raw"), or none for any other text.
std::optional<std::string_view> installed_flag_key(std::string_view tool);
// Sets that flag to a plain false in settings.json.
[[nodiscard]] Result<void> clear_installation(shell::App& app, std::string_view tool);

}  // namespace vxl::conversion_jobs
