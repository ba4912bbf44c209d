/*
 * Runs the external converters with a version switch and turns their output into one-line answers,
 * and keeps related settings in settings.json. The general checks choose between a copy in the
 * tools folder and the system program, falling back from one to the other. The RAW check probes
 * both ImageMagick copies, lets a separate function decide from the results, and stores a switch
 * only when the system copy is the one chosen. Progress is printed along the way.
 */
#include "conversion_jobs/tool_checks.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "conversion_jobs/tool_location.hpp"
#include "platform/path_names.hpp"
#include "platform/program_lookup.hpp"
#include "platform/temp_dir.hpp"
#include "platform/utf8.hpp"
#include "shell/components/store.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

namespace {

// Flushed per line, so progress shows at once even when standard output is a pipe and would
// otherwise be buffered.
void print_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string file_url(std::string_view path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// A fresh profile folder, removed when the check ends.
class PrivateProfile {
 public:
  PrivateProfile() {
    std::string pattern = platform::temp_dir() + "/vxl-office-profile-XXXXXX";
    // mkdtemp fills in the X's inside the string itself. On failure the path stays empty, which
    // callers must check.
    if (::mkdtemp(pattern.data())) m_path = pattern;
  }
  ~PrivateProfile() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace

// Answers with the first version run that succeeds. ImageMagick is tried as a global command
// first; other tools prefer the copy in the tools folder.
Result<std::string> check_local_or_global_tool(std::string_view tool_id, std::string_view argument,
                                               std::chrono::milliseconds limit) {
  std::vector<std::string> args{std::string(argument)};
  if (tool_id == "magick") {
    auto global = run_tool_version("magick", args, limit);
    if (global) return global;
    auto found = find_magick();
    // When no other ImageMagick is found, the error of the first attempt is the one reported.
    if (!found) return global;
    return run_tool_version(*found, args, limit);
  }
  std::string program(tool_id);
  std::optional<std::string> local;
  if (auto tools = tools_folder()) {
    auto direct = fmt::format("{}/{}/{}", *tools, tool_id, program);
    auto in_bin = fmt::format("{}/{}/bin/{}", *tools, tool_id, program);
    bool direct_exists = path_exists(direct);
    // The bin layout wins when both exist: with tools in /t, /t/ffmpeg/bin/ffmpeg is taken before
    // /t/ffmpeg/ffmpeg.
    if (path_exists(in_bin)) {
      local = in_bin;
    } else if (direct_exists) {
      local = direct;
    }
  }
  // With no local copy there is a single attempt, so its error is passed on without the local and
  // system labels.
  if (!local) return run_tool_version(program, args, limit);
  auto local_run = run_tool_version(*local, args, limit);
  if (local_run) return local_run;
  std::fprintf(stderr, "Local %s failed: %s. Will try the global command...\n", program.c_str(),
               local_run.error().c_str());
  auto system_run = run_tool_version(program, args, limit);
  if (system_run) return system_run;
  // Both errors are kept, since the local copy may be broken while the system one is simply
  // absent.
  return std::unexpected(
      fmt::format("local {}: {}; system {}: {}", program, local_run.error(), program, system_run.error()));
}

// Stops at the first tool that fails, so later ones are not run. The limit goes to each run
// separately, and a tool may be run twice, so a full pass can take six runs.
Result<std::string> check_ffmpeg_and_pandoc(std::chrono::milliseconds limit) {
  print_line("Checking FFmpeg...");
  auto ffmpeg = check_local_or_global_tool("ffmpeg", "-version", limit);
  if (!ffmpeg) return std::unexpected("FFmpeg check failed: " + ffmpeg.error());
  print_line("Checking Pandoc...");
  auto pandoc = check_local_or_global_tool("pandoc", "--version", limit);
  if (!pandoc) return std::unexpected("Pandoc check failed: " + pandoc.error());
  print_line("Checking Magick...");
  auto magick = check_local_or_global_tool("magick", "--version", limit);
  if (!magick) return std::unexpected("Magick check failed: " + magick.error());
  auto answer = fmt::format("FFmpeg: {}; Pandoc: {}; Magick {}", *ffmpeg, *pandoc, *magick);
  print_line(answer);
  return answer;
}

Result<std::string> check_libreoffice(std::chrono::milliseconds limit) {
  return check_libreoffice_program(libreoffice_program(), limit);
}

Result<std::string> check_libreoffice_program(const std::string& program, std::chrono::milliseconds limit) {
  print_line("Checking Libreoffice...");
  // Must outlive the run below, because its destructor deletes the folder. A separate profile
  // keeps the check from colliding with a LibreOffice already open on the user's own profile.
  PrivateProfile profile;
  std::vector<std::string> args;
  // Without a private folder the switch is left out and LibreOffice uses its default profile.
  if (!profile.path().empty()) args.push_back("-env:UserInstallation=" + file_url(profile.path()));
  args.push_back("--headless");
  args.push_back("--version");
  auto version = run_tool_version(program, args, limit);
  if (!version) return std::unexpected("Libreoffice check failed: " + version.error());
  auto answer = "Libreoffice: " + *version;
  print_line(answer);
  return answer;
}

namespace {

constexpr std::string_view kRawSupported =
    "RAW camera formats supported (RAW, DNG, CR2, CR3, NEF, ARW, ORF, RAF, RW2, SR2) - ";
constexpr std::string_view kRawUnsupported =
    "RAW camera formats not supported. Install ImageMagick with libraw support via Homebrew (macOS), apt/dnf (Linux), "
    "or from imagemagick.org (Windows).";
// What `magick_install_location` names after a switch: the tool's own name, which the local
// tool runner resolves to the system ImageMagick (ImageMagick 6's `convert` on Debian).
constexpr std::string_view kSystemMagickName = "magick";

}  // namespace

// Takes the first line as the version and looks for RAW support in lines starting with
// "Delegates". For "Version: X\r\nDelegates: jpeg raw\n" the version is "Version: X" and has_raw
// is true. Empty output gives an empty version and no support.
RawProbe read_raw_probe_output(std::string_view output) {
  RawProbe probe;
  auto first_end = output.find('\n');
  probe.version = std::string(output.substr(0, first_end));
  if (first_end != std::string_view::npos && probe.version.ends_with('\r')) probe.version.pop_back();
  std::size_t start = 0;
  // The bound includes size() because output ending in a newline leaves start exactly there; that
  // last empty line is read and the loop then ends.
  while (start <= output.size()) {
    auto end = output.find('\n', start);
    std::string_view line = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() >= 9 && line.starts_with("Delegates")) {
      print_line(fmt::format("Checking delegates line: {}", line));
      // A case-sensitive substring match, so "libraw" counts too. A delegates line without a match
      // does not end the search.
      if (line.find("raw") != std::string_view::npos || line.find("dng") != std::string_view::npos) {
        probe.has_raw = true;
        break;
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return probe;
}

// A program that cannot be run yields an empty probe instead of an error, so the RAW check can
// carry on with its other candidates.
RawProbe probe_magick_raw_support(const std::string& program, std::chrono::milliseconds limit) {
  platform::SpawnOptions command{.program = program, .args = {"--version"}};
  command.env = configure_magick_command(program);
  auto run = run_and_collect(std::move(command), limit);
  // The exit code is not looked at: an ImageMagick that lists its delegates and then fails
  // still told what it reads.
  if (!run) return {};
  return read_raw_probe_output(platform::decode_utf8_lossy(run->out));
}

std::optional<std::string> per_user_magick() {
  auto tools = tools_folder();
  if (!tools) return std::nullopt;
  // The bin layout comes first, the same preference as in check_local_or_global_tool.
  for (const char* candidate : {"magick/bin/magick", "magick/magick"}) {
    auto path = platform::join_path(*tools, candidate);
    if (path_exists(path)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> find_libraw_decoder() {
  auto found = platform::find_program("dcraw_emu", platform::child_search_path(std::nullopt));
  if (!found) return std::nullopt;
  return *found;
}

// Order of preference is the per-user copy, the system copy, then the LibRaw decoder. If both
// copies read RAW, the per-user one wins and no switch is asked for. Nothing is stored here; the
// caller acts on use_system.
RawDecision decide_raw_support(const std::optional<RawProbe>& per_user, const RawProbe& system,
                               const std::optional<std::string>& libraw_decoder) {
  if (per_user && per_user->has_raw) {
    print_line("Bundled ImageMagick has RAW support");
    return {.answer = std::string(kRawSupported) + per_user->version};
  }
  if (system.has_raw) {
    print_line("System ImageMagick has RAW support, switching to use it");
    return {.answer = fmt::format("{}{} - Now using system ImageMagick at {}", kRawSupported, system.version,
                                  kSystemMagickName),
            .use_system = true};
  }
  if (libraw_decoder) {
    print_line(fmt::format("LibRaw decoder found at {}", *libraw_decoder));
    // use_system stays false, so finding only the decoder leaves the ImageMagick setting as it is.
    return {.answer = fmt::format("{}LibRaw dcraw_emu at {}", kRawSupported, *libraw_decoder)};
  }
  print_line("RAW camera formats not supported");
  // The error sits inside the decision, so the caller can return the answer unchanged in every
  // case.
  return {.answer = std::unexpected(std::string(kRawUnsupported))};
}

Result<std::string> check_raw_support(shell::App& app, std::chrono::milliseconds limit) {
  print_line("Checking RAW camera format support...");
  // Stays empty when there is no per-user copy, which the decision treats like a copy without RAW
  // support.
  std::optional<RawProbe> bundled;
  if (auto copy = per_user_magick()) {
    print_line(fmt::format("Checking bundled ImageMagick at: \"{}\"", *copy));
    bundled = probe_magick_raw_support(*copy, limit);
    print_line(fmt::format("Bundled ImageMagick: has_raw={}, version={}", bundled->has_raw, bundled->version));
  }
  print_line("Checking system ImageMagick");
  // The system program as the local tool runner finds it: `magick`, else ImageMagick 6.
  auto system = probe_magick_raw_support(global_magick_program(), limit);
  print_line(fmt::format("System ImageMagick: has_raw={}, version={}", system.has_raw, system.version));

  // The store is required even when nothing will be written: without it the check fails whatever
  // the probes found.
  if (!app.states().has<shell::Stores>())
    return std::unexpected(std::string("Failed to access store: the store component is not running"));
  auto store = app.state<shell::Stores>().open("settings.json", shell::StoreOptions{});
  if (!store) return std::unexpected("Failed to access store: " + store.error());
  auto decision = decide_raw_support(bundled, system, find_libraw_decoder());
  // Only a switch writes the setting; the other outcomes leave an earlier value in place. If the
  // save fails, the caller gets that error instead of the positive answer.
  if (decision.use_system) {
    (*store)->set("magick_install_location", Json{{"value", std::string(kSystemMagickName)}});
    if (auto saved = (*store)->save(); !saved) return std::unexpected("Failed to save store: " + saved.error());
  }
  return decision.answer;
}

// The views point at string literals, so they stay valid after the return. An unknown tool has no
// key.
std::optional<std::string_view> installed_flag_key(std::string_view tool) {
  if (tool == "ffmpeg") return "installed_optional_dependencies";
  if (tool == "libreoffice") return "libreoffice_installed";
  if (tool == "tex") return "tex_installed";
  if (tool == "raw") return "raw_installed";
  return std::nullopt;
}

Result<void> clear_installation(shell::App& app, std::string_view tool) {
  print_line(fmt::format("Clearing installation state for {}", tool));
  if (!app.states().has<shell::Stores>())
    return std::unexpected(std::string("Failed to access store: the store component is not running"));
  auto store = app.state<shell::Stores>().open("settings.json", shell::StoreOptions{});
  if (!store) return std::unexpected("Failed to access store: " + store.error());
  auto key = installed_flag_key(tool);
  // Checked before the write, so an unknown tool changes no setting. A store that cannot be opened
  // is reported first, even for an unknown tool.
  if (!key) return std::unexpected(std::string("Invalid tool specified"));
  // A plain false, not the {"value": ...} wrapper the front end writes.
  (*store)->set(*key, Json(false));
  if (auto saved = (*store)->save(); !saved) return std::unexpected("Failed to save store: " + saved.error());
  return {};
}

}  // namespace vxl::conversion_jobs
