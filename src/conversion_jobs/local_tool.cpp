#include "conversion_jobs/local_tool.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include "conversion_jobs/bounded_run.hpp"
#include "conversion_jobs/confinement.hpp"
#include "conversion_jobs/tool_run_hooks.hpp"
#include "conversion_jobs/magick_dialect.hpp"
#include "conversion_jobs/output_stream.hpp"
#include "conversion_jobs/processes.hpp"
#include "conversion_jobs/tex.hpp"
#include "conversion_jobs/tool_errors.hpp"
#include "conversion_jobs/tool_limits.hpp"
#include "conversion_jobs/tool_location.hpp"
#include "conversion_jobs/tool_outputs.hpp"
#include "pixel_budget/pixel_budget.hpp"
#include "platform/path_names.hpp"
#include "platform/program_lookup.hpp"
#include "platform/temp_dir.hpp"
#include "platform/utf8.hpp"
#include "platform/uuid_text.hpp"
#include "shell/components/file_scope.hpp"
#include "platform/result.hpp"
#include "shell/log.hpp"
#include "tool_install/detection.hpp"
#include "tool_install/tool_profiles.hpp"

namespace vxl::conversion_jobs {

namespace {

// What FFmpeg writes last when its output received no picture, sound or subtitle data at all.
constexpr std::string_view kNothingEncoded = "Output file is empty, nothing was encoded";

std::string start_failure(std::string_view tool, const SpawnFailure& failure) {
  // The front end tells a missing tool from a failed conversion by this prefix.
  if (failure.system_refused) return fmt::format("Error calling {}: {}", tool, failure.text);
  return failure.text;
}

// The folder a tool was writing into when the disk filled: that of its last absolute path
// argument (the output, for every tool run here), else the private temporary folder.
std::string folder_written(const std::vector<std::string>& args) {
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    if (!it->starts_with('/')) continue;
    auto slash = it->rfind('/');
    return slash == 0 ? std::string("/") : it->substr(0, slash);
  }
  return platform::temp_dir();
}

// The name of the file after the first "-i", as a sentence names it.
std::string first_input_name(const std::vector<std::string>& args) {
  auto it = std::find(args.begin(), args.end(), "-i");
  if (it == args.end() || it + 1 == args.end()) return "The picture";
  auto name = platform::file_name(*(it + 1));
  return platform::decode_utf8_lossy(name ? *name : *(it + 1));
}

// A list as the page logs one: an empty argument, or one with blanks, quotes or backslashes, as
// a JSON string.
std::string shown_arguments(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& arg : args) {
    if (!out.empty()) out += ' ';
    const bool quoted = arg.empty() || arg.find_first_of(" \t\n\r\f\v\"'\\") != std::string::npos;
    out += quoted ? Json(arg).dump(-1, ' ', false, Json::error_handler_t::replace) : arg;
  }
  return out;
}

// The canonical private temporary folder, and whether a canonical path lies in it.
bool inside_temp(const std::string& canonical) {
  auto temp = shell::canonical_path(platform::temp_dir());
  return temp && platform::path_within(canonical, *temp);
}

// Whether the calling window may write `path` (absolute): the private temporary folder, or
// what its file scope lets it write.
bool window_may_write(shell::App& app, std::string_view label, const std::string& path) {
  auto canonical = shell::canonical_path(path);
  if (!canonical) return false;
  if (inside_temp(*canonical)) return true;
  if (!app.states().has<shell::FileAccess>()) return false;
  return app.state<shell::FileAccess>().check(label, "plugin:fs|write_file", *canonical).has_value();
}

std::string absolute_in(const std::optional<std::string>& working_dir, const std::string& path) {
  if (path.starts_with('/')) return path;
  std::string base;
  if (working_dir && working_dir->starts_with('/')) {
    base = *working_dir;
  } else {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    base = cwd ? cwd.get() : "/";
    if (working_dir && !working_dir->empty()) base = platform::join_path(base, *working_dir);
  }
  return path == "." ? base : platform::join_path(base, path);
}

Result<void> check_outputs(shell::App& app, std::string_view label, const LocalToolRequest& request) {
  auto outputs = VXL_TRY(tool_output_paths(request.tool, request.args));
  for (const auto& output : outputs) {
    // An address of another protocol ("tcp://", "ftp:") is no file anybody chose.
    auto colon = output.find(':');
    bool address = colon != std::string::npos && output.find('/') > colon;
    if (address || !window_may_write(app, label, absolute_in(request.working_dir, output)))
      return std::unexpected(output_refused_sentence(request.tool, output));
  }
  return {};
}

// A program the settings name, checked once for each state of its file: its version line names
// the tool, and it lies nowhere a page can write (where a script could have been put under the
// tool's name).
struct VerifiedPrograms {
  using Key = std::tuple<std::string, std::string, dev_t, ino_t, off_t, std::int64_t, std::int64_t>;
  std::mutex lock;
  std::map<Key, bool> verified;
};

VerifiedPrograms& verified_programs() {
  static VerifiedPrograms programs;
  return programs;
}

std::string tool_name(std::string_view tool) {
  const auto* profile = tool_install::find_tool_profile(tool);
  return profile ? std::string(profile->name) : std::string(tool);
}

Result<void> verify_chosen_program(shell::App& app, std::string_view label, std::string_view tool,
                                   const std::string& program) {
  std::string file = program;
  if (program.find('/') == std::string::npos) {
    auto found = platform::find_program(program, platform::child_search_path(std::nullopt));
    // Not found: the start says so, as for a missing program anywhere.
    if (!found) return {};
    file = *found;
  }
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};
  auto canonical = shell::canonical_path(file.starts_with('/') ? file : absolute_in(std::nullopt, file));
  if (!canonical || window_may_write(app, label, *canonical))
    return std::unexpected(fmt::format("{} lies in a folder conversions write into, so Vextrel does not run it as {}",
                                       program, tool_name(tool)));
  VerifiedPrograms::Key key{std::string(tool),
                            *canonical,
                            info.st_dev,
                            info.st_ino,
                            info.st_size,
                            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                            static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
  auto& programs = verified_programs();
  std::optional<bool> known;
  {
    std::lock_guard guard(programs.lock);
    if (auto it = programs.verified.find(key); it != programs.verified.end()) known = it->second;
  }
  if (!known) {
    auto version = run_tool_version_probe(tool, *canonical);
    known = version && tool_install::version_output_matches_tool(tool, *version);
    std::lock_guard guard(programs.lock);
    programs.verified[key] = *known;
  }
  if (!*known)
    return std::unexpected(
        fmt::format("{} does not say it is {}, so Vextrel does not run it", program, tool_name(tool)));
  return {};
}

}  // namespace

Result<std::string> program_for_page(shell::App& app, std::string_view label, std::string_view tool,
                                     const std::string& manual_path) {
  std::optional<std::string> recorded;
  if (tool_install::find_tool_profile(tool)) recorded = tool_install::user_tool_location(app, tool);
  if (!manual_path.empty() && manual_path != recorded)
    return std::unexpected(fmt::format(
        "{} runs only from where Vextrel found it or from the program chosen for it in the settings", tool));
  if (!recorded) {
    if (tool == "dcraw_emu") return std::string(tool);
    return found_tool_program(tool);
  }
  // The RAW check records the system ImageMagick by the tool's own name; on a system without
  // `magick` that name means ImageMagick 6, as it does for the look-up.
  std::string program = tool == "magick" && *recorded == "magick" ? global_magick_program() : *recorded;
  VXL_TRY(verify_chosen_program(app, label, tool, program));
  return program;
}

bool is_quick_window(std::string_view label) {
  if (label == "quick") return true;
  constexpr std::string_view prefix = "quick-job-";
  return label.starts_with(prefix) && platform::parses_as_uuid(label.substr(prefix.size()));
}

Result<std::string> run_local_tool(shell::App& app, std::string_view label, LocalToolRequest request) {
  const std::string& tool = request.tool;
  if (tool == "sips") return std::unexpected(std::string("sips is only available on macOS"));
  if (tool == "iconutil") return std::unexpected(std::string("iconutil is only available on macOS"));

  if (!is_known_tool(tool)) return std::unexpected(fmt::format("{} is not one of the tools Vextrel runs", tool));
  // What the page gave, before the runner's own rewrites add files of its own.
  VXL_TRY(check_outputs(app, label, request));
  std::string program = VXL_TRY(program_for_page(app, label, tool, request.manual_tool_path));

  const auto& hooks = app.state<ToolRunHooks>();
  std::vector<std::string> args = std::move(request.args);
  std::string event(log_event_name(tool));
  if (tool == "ffmpeg" && hooks.rewrite_ffmpeg_args) {
    auto given = args;
    auto rewritten = VXL_TRY(hooks.rewrite_ffmpeg_args(program, std::move(args)));
    args = std::move(rewritten);
    // The page logged the list it asked for; the log also shows the one that runs.
    if (args != given) app.emit_to(label, event, Json("FFmpeg command as run: ffmpeg " + shown_arguments(args)));
  }

  if (tool == "magick" && speaks_imagemagick6(program)) args = to_imagemagick6(std::move(args));
  ToolEnvironment confined_env;
  // Kept until the tool has ended: it owns the files the run reads.
  auto confined = VXL_TRY(confine_tool_run(tool, args, confined_env));

  // The exact argument list, after every rewrite: what a run by hand must repeat. Names that
  // are not UTF-8 are logged with replacement characters rather than failing the run.
  if (auto log = shell::logger("app_lib::conversion_jobs"); log->should_log(spdlog::level::debug)) {
    Json run{{"program", program}, {"args", args}};
    log->debug("Running {}", run.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  const auto limits = tool_run_limits(tool);
  platform::SpawnOptions command{.program = program, .args = args, .cwd = request.working_dir, .limits = limits};
  command.out = platform::Output::pipe();
  command.err = platform::Output::pipe();
  std::size_t managed_env = 0;
  if (tool == "magick") {
    command.env = configure_magick_command(program);
    managed_env = command.env.size();
  }
  if (tool == "pandoc") command.env.emplace_back("PATH", tex_search_path());
  for (auto& entry : confined_env) command.env.push_back(entry);
  confined.apply_to(command);

  std::optional<std::string_view> id;
  if (request.conversion_id) id = *request.conversion_id;
  auto guard = spawn_conversion_process(command, label, id);
  if (!guard) {
    if (tool != "magick" || managed_env == 0 || !guard.error().system_refused)
      return std::unexpected(start_failure(tool, guard.error()));
    app.emit_to(label, event,
                Json(fmt::format("Local magick failed: {}. Trying global magick...", guard.error().text)));
    auto global = global_magick_program();
    if (speaks_imagemagick6(global) && !speaks_imagemagick6(program)) args = to_imagemagick6(std::move(args));
    platform::SpawnOptions fallback{
        .program = global, .args = args, .env = confined_env, .cwd = request.working_dir, .limits = limits};
    fallback.out = platform::Output::pipe();
    fallback.err = platform::Output::pipe();
    auto second = spawn_conversion_process(fallback, label, id);
    if (!second) return std::unexpected(start_failure(tool, second.error()));
    guard.emplace(std::move(*second));
  }

  ToolOutputStream stream;
  if (tool == "ffmpeg" && is_quick_window(label) && hooks.find_quick_progress_target && hooks.track_quick_progress) {
    stream.progress_target = hooks.find_quick_progress_target(app, args);
    stream.track_progress = hooks.track_quick_progress;
  }
  stream.app = &app;
  stream.label = std::string(label);
  stream.event_name = event;

  std::optional<platform::PipeReader> stderr_reader;
  if (auto err = guard->take_stderr()) {
    try {
      stderr_reader.emplace(stream_tool_output_lines(std::move(stream), std::move(err)));
    } catch (const std::system_error& error) {
      // The guard's release ends the tree; the caller still gets an answer.
      return std::unexpected(std::string(error.what()));
    }
  }

  auto output = VXL_TRY(wait_conversion_blocking(std::move(*guard), std::move(stderr_reader)));
  // Before the exit code, which is only the kill's: the start of an output is no answer.
  if (output.stdout_over_limit) return std::unexpected(stdout_over_limit_sentence(tool));
  if (output.status != 0) {
    // The last part of the error output only (the reader keeps no more).
    auto errors = platform::decode_utf8_lossy(output.stderr_bytes);
    // A full disk says so in one sentence rather than in the tool's whole banner.
    if (errors.find("No space left on device") != std::string::npos)
      return std::unexpected(fmt::format("{} failed: not enough space in {}", tool, folder_written(args)));
    // A frame past the pixel budget (an input whose header the program could not read before
    // the run) is said as the budget says it, of the input it came from.
    if (auto size = tool == "ffmpeg" ? pixel_budget::ffmpeg_refused_size(errors) : std::nullopt)
      return std::unexpected(pixel_budget::over_budget_sentence(first_input_name(args), *size));
    auto why = limit_failure(tool, limits, output.signal, errors);
    return std::unexpected(
        fmt::format("{} exited with code {}: {}", tool, output.status, why ? *why : summarize_tool_errors(errors)));
  }
  // FFmpeg ends well on a source it could not decode at all; its own closing words, in this run's
  // error output (the log event carries every parallel run's lines alike), say so.
  if (tool == "ffmpeg" && output.stderr_bytes.find(kNothingEncoded) != std::string::npos)
    return std::unexpected(std::string(kNothingEncoded));
  if (tool == "ffmpeg" && !args.empty() && hooks.finish_ffmpeg_output) {
    auto patched = hooks.finish_ffmpeg_output(args);
    if (!patched) return std::unexpected("Could not finalize audio channel layout: " + patched.error());
    if (*patched) app.emit_to(label, event, Json("Preserved native 7.1 channel order in the output header"));
  }
  return platform::decode_utf8_lossy(output.stdout_bytes);
}

}  // namespace vxl::conversion_jobs
