/*
 * Runs a vendor's own installer unattended and returns the path of the program it installed.
 * install_vendor_installer drives the sequence: check the download, copy it into a private folder,
 * check size, digest and signature again on that copy, prepare the installation folder, build the
 * argument text, launch, wait, and look for the program. Signature check, system folder, launcher
 * and timings come in through the options, so the sequence is independent of how they are done.
 * The checks must precede the launch and must concern the copy, because the copy is what gets run.
 */
#include "tool_install/vendor_installer.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/random_names.hpp"
#include "platform/process.hpp"
#include "platform/process_run.hpp"
#include "platform/program_lookup.hpp"
#include "platform/unique_fd.hpp"
#include "shell/json.hpp"
#include "tool_install/file_io.hpp"
#include "tool_install/trust.hpp"
#include "tool_install/vendor_assets.hpp"
#include "tool_install/vendor_folders.hpp"
#include "platform/result.hpp"

// POSIX leaves this declaration to the program; verify_vendor_signature scans it for variables to
// remove.
extern char** environ;

namespace vxl::tool_install {

namespace {

// The check answers one short JSON line; its outputs are read no further than this.
constexpr std::size_t kSignatureOutputCap = 65536;

// The path arrives through an environment variable and not inside the script, so quotes or dollar
// signs in it are not parsed as PowerShell, and -LiteralPath keeps brackets from acting as
// wildcards. The [string] cast makes the status a name such as "Valid"; otherwise the enum would
// turn into a number in JSON.
constexpr std::string_view kSignatureScript =
    "$s = Get-AuthenticodeSignature -LiteralPath $env:VXL_VERIFY_FILE; "
    "[pscustomobject]@{status=[string]$s.Status; subject=[string]$s.SignerCertificate.Subject} | "
    "ConvertTo-Json -Compress";

std::optional<std::string> program_on_path(std::string_view name) {
  auto found = platform::find_program(name, platform::child_search_path(std::nullopt));
  if (!found) return std::nullopt;
  return *found;
}

// A started installer child: polled on its pidfd, ended with its whole tree.
class ChildInstaller final : public InstallerProcess {
 public:
  explicit ChildInstaller(platform::Child child) : m_child(std::move(child)) {}
  Poll wait_for(std::chrono::milliseconds limit) override {
    // Two layers: an outer error means the wait itself failed, an empty inner value means the
    // child is still running.
    auto status = m_child.wait_for(limit);
    if (!status) return {State::WaitFailed, 0};
    if (!*status) return {State::Running, 0};
    m_child.reap();
    return {State::Ended, static_cast<std::uint32_t>((*status)->value())};
  }
  bool terminate(std::chrono::milliseconds grace) override { return m_child.terminate(grace).has_value(); }

 private:
  platform::Child m_child;
};

// errno of a failed start as the Windows error a launch reports.
std::uint32_t windows_error(int error) {
  // These numbers end up in the sentence of launch_elevated_installer, for example "(Windows error
  // 2)" for a missing program.
  switch (error) {
    case ENOENT: return 2;     // ERROR_FILE_NOT_FOUND
    case EACCES: return 5;     // ERROR_ACCESS_DENIED
    case ENOEXEC: return 193;  // ERROR_BAD_EXE_FORMAT
    default: return 31;        // ERROR_GEN_FAILURE
  }
}

}  // namespace

// The folder is derived from where msiexec lies on the search path: /x/system32/msiexec gives
// /x/system32. The caller joins "msiexec" to it again to get the program.
Result<std::string> windows_system_dir() {
  auto msiexec = program_on_path("msiexec");
  if (!msiexec) return std::unexpected(std::string("Couldn't locate the Windows system directory"));
  auto parent = platform::parent_of(*msiexec);
  if (!parent || parent->empty()) return std::unexpected(std::string("Couldn't locate the Windows system directory"));
  return std::string(*parent);
}

Result<void> judge_vendor_signature(std::string_view output, std::string_view tool) {
  // With exceptions turned off, bad JSON yields a discarded value, which the next test handles
  // together with missing or non-text members.
  auto parsed = Json::parse(output, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("status") || !parsed.contains("subject") ||
      !parsed["status"].is_string() || !parsed["subject"].is_string())
    return std::unexpected(std::string("Couldn't read the vendor signature"));
  auto subject = parsed["subject"].get<std::string>();
  // Any tool other than magick is held to the second name, so a new vendor tool needs its own case
  // here.
  std::string_view signer = tool == "magick" ? "ImageMagick" : "The Document Foundation";
  // Both halves are needed: a valid signature by someone else proves nothing about this vendor.
  // The name is searched for within the subject, since a certificate subject holds further fields
  // around it.
  if (parsed["status"].get<std::string>() != "Valid" || subject.find(signer) == std::string::npos)
    return std::unexpected(std::string("Windows couldn't verify the original vendor signature"));
  return {};
}

Result<void> verify_vendor_signature(const std::string& installer, std::string_view tool,
                                     std::chrono::milliseconds limit) {
  // PowerShell's Authenticode check is a Windows program: it runs only when one is on PATH;
  // without it nothing is verified, so nothing passes.
  if (!windows_system_dir()) return std::unexpected(std::string("Couldn't locate the Windows system directory"));
  auto powershell = program_on_path("powershell");
  if (!powershell) return std::unexpected(std::string("Couldn't locate the Windows system directory"));
  // Every spelling of PSModulePath is removed, so that no module path of the user's can
  // replace the signature cmdlet; `env -u` does it for the child alone.
  platform::SpawnOptions command{.program = "env"};
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto name = text.substr(0, text.find('='));
    // Lower case serves the comparison alone. Names are case-sensitive on Linux, so `-u` has to
    // receive the spelling that was found.
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "psmodulepath") {
      command.args.push_back("-u");
      command.args.emplace_back(name);
    }
  }
  // env expects its options first, then assignments, then the program: env -u PSModulePath
  // VXL_VERIFY_FILE=... powershell -NoLogo and so on. That is why the removals are collected
  // before this line.
  command.args.insert(command.args.end(), {"VXL_VERIFY_FILE=" + installer, *powershell, "-NoLogo", "-NoProfile",
                                           "-NonInteractive", "-Command", std::string(kSignatureScript)});
  command.out = platform::Output::pipe();
  command.err = platform::Output::pipe();
  auto run = platform::run_process({.command = command, .time_limit = limit, .capture_limit = kSignatureOutputCap});
  if (!run) return std::unexpected(run.error().text);
  if (run->ending == platform::RunResult::Ending::TimedOut) return std::unexpected(std::string("timed out"));
  // Only a start arrived: it is never judged as the whole answer.
  if (run->ending == platform::RunResult::Ending::TooMuchOutput)
    return std::unexpected(std::string("produced too much output"));
  // A failed run is reported with its error output and its standard output is not judged, even if
  // it holds a complete answer.
  if (!run->status.success()) {
    std::string err = run->err;
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
    return std::unexpected(fmt::format("exited with {}: {}", run->status.value(), err));
  }
  return judge_vendor_signature(trim_unicode_white(run->out), tool);
}

Result<void> verify_installer_file(const std::string& file, const PlatformAsset& asset) {
  // Size and file type share one sentence; a wrong digest gets its own.
  auto invalid = [] { return std::unexpected(std::string("The vendor installer size or file type is invalid")); };
  struct stat info {};
  // lstat comes first so that a symbolic link is refused rather than followed.
  if (::lstat(file.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) return invalid();
  if (::stat(file.c_str(), &info) != 0) return std::unexpected(platform::last_os_error_text());
  // Comparing the size first saves hashing a file that cannot match.
  if (static_cast<std::uint64_t>(info.st_size) != asset.size) return invalid();
  auto digest = VXL_TRY(sha256_file_hex(file));
  if (digest != asset.sha256) return std::unexpected(std::string("The vendor installer checksum is invalid"));
  return {};
}

// Gives the path in a form that split_windows_command_line turns back into the same single
// argument.
Result<std::string> quote_installer_path(std::string_view path) {
  // Paths are taken as UTF-8 here: a path that is not cannot be handed on as text.
  for (std::size_t i = 0; i < path.size();) {
    auto c = static_cast<unsigned char>(path[i]);
    std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > path.size())
      return std::unexpected(std::string("The installer path is not valid Unicode"));
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(path[i + k]) & 0xC0) != 0x80)
        return std::unexpected(std::string("The installer path is not valid Unicode"));
    }
    i += length;
  }
  // The explicit length 4 is needed because the set begins with a NUL, which would end a C string
  // at once. A double quote is refused rather than escaped.
  if (path.find_first_of(std::string_view("\0\n\r\"", 4)) != std::string_view::npos)
    return std::unexpected(std::string("The installer path contains invalid characters"));
  std::size_t trailing = 0;
  while (trailing < path.size() && path[path.size() - 1 - trailing] == '\\') ++trailing;
  return "\"" + std::string(path) + std::string(trailing, '\\') + "\"";
}

Result<std::string> vendor_installer_args(std::string_view format, const std::string& installer,
                                          const std::string& folder, const std::string& log) {
  if (format != kMsiAdminFormat && format != kInnoFormat)
    return std::unexpected(std::string("Unsupported Windows vendor installer"));
  // All three paths are quoted, and so checked, for both formats, although the installer path
  // appears in the MSI text alone.
  auto quoted_installer = VXL_TRY(quote_installer_path(installer));
  auto quoted_folder = VXL_TRY(quote_installer_path(folder));
  auto quoted_log = VXL_TRY(quote_installer_path(log));
  // For MSI the installer is an argument of msiexec; for Inno the installer is the program itself,
  // so its path is left out. Each path is quoted after its "=" and still forms one argument with
  // the switch before it.
  if (format == kMsiAdminFormat)
    return "/a " + quoted_installer + " /qn /norestart TARGETDIR=" + quoted_folder + " /L*V " + quoted_log;
  return "/VERYSILENT /SUPPRESSMSGBOXES /SP- /NORESTART /NOICONS /TASKS= /DIR=" + quoted_folder + " /LOG=" + quoted_log;
}

// Splits by the Windows quoting rules, so the text built for a Windows command line can be handed
// to a process that takes separate arguments. TARGETDIR="/a b" /qn gives "TARGETDIR=/a b" and
// "/qn"; a bare pair of quotes gives an empty argument, and an unclosed quote runs to the end of
// the text.
std::vector<std::string> split_windows_command_line(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
      // Backslashes are counted before they are written because their meaning depends on what
      // follows. Before a quote, two stand for one: four and a quote give two and open or close
      // the quoting, three and a quote give one and a literal quote.
      std::size_t slashes = 0;
      while (i < text.size() && text[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2) {
          arg += '"';
        } else if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, '\\');
        // The blank test is repeated because the run of backslashes may have ended at a blank,
        // which closes the argument and must not be added to it.
        if (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) arg += text[i++];
      }
    }
    out.push_back(std::move(arg));
  }
  return out;
}

InstallerLauncher direct_launcher() {
  return [](const std::string& program,
            const std::string& arguments) -> Result<std::unique_ptr<InstallerProcess>, LaunchError> {
    // No permission prompt: the installation folder is the user's own.
    platform::SpawnOptions options{.program = program, .args = split_windows_command_line(arguments)};
    options.out = platform::Output::null();
    options.err = platform::Output::null();
    struct stat info {};
    // A failed spawn is reported below as code 5 whatever its cause, so a missing program has to
    // be noticed here to be reported as 2.
    if (::stat(program.c_str(), &info) != 0) return std::unexpected(LaunchError{windows_error(errno)});
    auto spawned = platform::spawn(options);
    if (!spawned) return std::unexpected(LaunchError{windows_error(EACCES)});
    return std::make_unique<ChildInstaller>(std::move(spawned->child));
  };
}

// Polls until the installer ends, the wait fails, the user cancels or the limit passes. The state
// is read before cancel and limit, so an installer that has just finished counts by its exit code
// even if the user cancelled meanwhile.
Result<void> wait_vendor_installer(std::chrono::milliseconds limit, const std::atomic<bool>& cancel,
                                   InstallerProcess& process, const VendorTimings& timings) {
  auto start = std::chrono::steady_clock::now();
  // For a process whose state is unknown: the given sentence is used only if the process could be
  // ended, otherwise the user is told that it may still be open.
  auto stop_after = [&](std::string sentence) -> Result<void> {
    if (process.terminate(timings.grace)) return std::unexpected(std::move(sentence));
    return std::unexpected(
        std::string("Couldn't wait for the vendor installer. Finish or close its window before trying again."));
  };
  for (;;) {
    auto poll = process.wait_for(timings.poll);
    switch (poll.state) {
      case InstallerProcess::State::Ended:
        // 3010 is the Windows Installer's code for success with a restart pending, so it counts as
        // installed. 1602 is its code for a cancel by the user and gets the same sentence as a
        // cancel from here.
        if (poll.exit_code == 0 || poll.exit_code == 3010) return {};
        if (poll.exit_code == 1602) return std::unexpected(std::string("Installation cancelled"));
        return std::unexpected(fmt::format("The original vendor installer exited with code {}", poll.exit_code));
      case InstallerProcess::State::NoExitCode: return stop_after("Couldn't read the vendor installer result");
      case InstallerProcess::State::WaitFailed: return stop_after("Couldn't wait for the vendor installer");
      case InstallerProcess::State::Running: break;
    }
    std::string_view ended;
    // Cancel takes precedence over the limit when both apply. It is noticed between polls, so
    // timings.poll sets how quickly the user gets an answer.
    if (cancel.load()) {
      ended = "Installation cancelled";
    } else if (std::chrono::steady_clock::now() - start >= limit) {
      ended = "The vendor installer timed out";
    } else {
      continue;
    }
    // Only a confirmed end allows the plain sentence; otherwise the user must close the installer
    // before another attempt.
    if (process.terminate(timings.grace)) return std::unexpected(std::string(ended));
    return std::unexpected(
        std::string("The vendor installer is still running. Finish or close its window before trying again."));
  }
}

Result<void> launch_elevated_installer(const std::string& program, const std::string& arguments,
                                       std::chrono::milliseconds limit, const std::atomic<bool>& cancel,
                                       const InstallerLauncher& launcher, const VendorTimings& timings) {
  // A cancel that came in during the preparation stops here, before a process exists.
  if (cancel.load()) return std::unexpected(std::string("Installation cancelled"));
  auto process = launcher(program, arguments);
  if (!process) {
    // 1223 is how a launcher reports that the user declined the permission prompt; direct_launcher
    // shows no prompt and does not produce it.
    if (process.error().code == 1223)
      return std::unexpected(std::string("Installation cancelled at the Windows permission prompt"));
    return std::unexpected(
        fmt::format("Couldn't start the original vendor installer (Windows error {})", process.error().code));
  }
  // A launcher may succeed and still return a null pointer, which must not be dereferenced below.
  if (!*process) return std::unexpected(std::string("Windows did not return an installer process handle"));
  return wait_vendor_installer(limit, cancel, **process, timings);
}

Result<std::string> install_vendor_installer(const std::string& downloaded, const std::string& tools_folder,
                                             std::string_view tool, const PlatformAsset& asset,
                                             const std::atomic<bool>& cancel, const VendorInstallOptions& options) {
  VXL_TRY(validate_vendor_asset(tool, options.platform_key, asset));
  // A bad download is refused before a folder is made or anything is copied.
  VXL_TRY(verify_installer_file(downloaded, asset));
  if (cancel.load()) return std::unexpected(std::string("Installation cancelled"));
  auto parent = platform::parent_of(downloaded);
  if (!parent || parent->empty()) return std::unexpected(std::string("Missing download folder"));
  std::string private_folder;
  // Only a name that is already taken leads to another try; any other mkdir error ends the
  // installation at once. Mode 0700 keeps other users out of the folder.
  for (int attempt = 0; attempt < 16 && private_folder.empty(); ++attempt) {
    auto candidate = platform::join_path(*parent, "vendor-" + platform::random_alnum(6));
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      private_folder = candidate;
    } else if (errno != EEXIST) {
      return std::unexpected(platform::last_os_error_text());
    }
  }
  // Still empty means that all 16 names were taken.
  if (private_folder.empty()) return std::unexpected(platform::os_error_text(EEXIST));

  // Whatever happens from here, the private copy is closed and its folder goes.
  platform::UniqueFd held;
  // Declared after `held` and `private_folder`, so it is destroyed before them and its references
  // stay valid. It closes the file before removing the folder, and the error_code overload keeps a
  // failed removal from throwing out of a destructor. The installation folder is not touched.
  struct Cleanup {
    platform::UniqueFd& held;
    const std::string& folder;
    ~Cleanup() {
      held.reset();
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } cleanup{held, private_folder};

  auto copy = platform::join_path(private_folder, asset.asset);
  std::error_code error;
  std::filesystem::copy_file(downloaded, copy, error);
  if (error) return std::unexpected(platform::os_error_text(error.value()));
  // Linux has no share mode that keeps writers out; the copy lies in a 0700 folder of ours and
  // stays open for the whole run, so the checks and the run see one file.
  held.reset(::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!held) return std::unexpected("Couldn't protect the original installer: " + platform::last_os_error_text());
  // The first check concerned the download, which may have changed before or during the copying;
  // this one concerns the file that will be run.
  VXL_TRY(verify_installer_file(copy, asset));
  VXL_TRY(options.signature(copy, tool));
  if (cancel.load()) return std::unexpected(std::string("Installation cancelled"));
  // Placed after the checks and the cancel test, so that a refused or cancelled installer leaves
  // no installation folder behind.
  auto install_folder = VXL_TRY(prepare_vendor_install_dir(tools_folder, tool, asset));
  auto log = platform::join_path(install_folder, kInstallerLogName);
  auto arguments = VXL_TRY(vendor_installer_args(asset.format, copy, install_folder, log));
  std::string program;
  // An Inno installer is itself the program and needs the execute bit; an MSI file is data that
  // msiexec opens.
  if (asset.format == kInnoFormat) {
    program = copy;
    ::chmod(copy.c_str(), 0700);
  } else {
    auto system = VXL_TRY(options.system_dir());
    program = platform::join_path(system, "msiexec");
  }
  // Without a limit from the caller, magick gets five minutes and other tools ten.
  auto limit = options.time_limit.value_or(tool == "magick" ? std::chrono::milliseconds(300'000)
                                                            : std::chrono::milliseconds(600'000));
  VXL_TRY(launch_elevated_installer(program, arguments, limit, cancel, options.launcher, options.timings));
  // A successful exit code is not enough: the program must exist as a real file below the tools
  // folder, at one of the tool's known paths.
  auto found = find_vendor_program(tools_folder, install_folder, tool);
  if (!found)
    return std::unexpected(fmt::format("The {} installer did not create the expected command-line tool", tool));
  return *found;
}

}  // namespace vxl::tool_install
