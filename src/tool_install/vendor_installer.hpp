#pragma once
// The vendors' own Windows installers (an administrative MSI installation for LibreOffice, an
// Inno Setup installer for ImageMagick): the checked asset and download, a private copy held
// open, its signature check, a fresh owned installation folder, the silent run with its time
// limit and cancellation, and the program it created. On this system the Windows programs
// (msiexec, PowerShell's signature check) are run when they are on PATH; without them every
// step that needs them fails closed with its sentence, never reporting success.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_install/catalogue.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

// The folder that holds msiexec ("Couldn't locate the Windows system directory" without one).
[[nodiscard]] Result<std::string> windows_system_dir();

// PowerShell's Authenticode check of the file: status "Valid" and a subject naming the vendor.
[[nodiscard]] Result<void> verify_vendor_signature(const std::string& installer, std::string_view tool,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(30));
// Reads the answer of the check's script: {"status","subject"}.
[[nodiscard]] Result<void> judge_vendor_signature(std::string_view output, std::string_view tool);

[[nodiscard]] Result<void> verify_installer_file(const std::string& file, const PlatformAsset& asset);
[[nodiscard]] Result<std::string> quote_installer_path(std::string_view path);
[[nodiscard]] Result<std::string> vendor_installer_args(std::string_view format, const std::string& installer,
                                                        const std::string& folder, const std::string& log);
// How a Windows program splits its command line into arguments (backslashes before a quotation
// mark, quoted runs, doubled quotes): the Linux launch hands the installer these arguments.
std::vector<std::string> split_windows_command_line(std::string_view text);

// A running installer as the wait sees it.
class InstallerProcess {
 public:
  enum class State { Ended, Running, WaitFailed, NoExitCode };
  struct Poll {
    State state = State::Running;
    std::uint32_t exit_code = 0;
  };
  virtual ~InstallerProcess() = default;
  virtual Poll wait_for(std::chrono::milliseconds limit) = 0;
  // Ends it with exit code 1 and waits up to `grace`; whether both succeeded.
  [[nodiscard]] virtual bool terminate(std::chrono::milliseconds grace) = 0;
};

// The Windows error of a launch that failed (1223: the permission prompt was declined).
struct LaunchError {
  std::uint32_t code = 0;
};
// Starts the program with the argument text; no process is a success without a handle.
using InstallerLauncher = std::function<Result<std::unique_ptr<InstallerProcess>, LaunchError>(
    const std::string& program, const std::string& arguments)>;
// Starts the program directly with the arguments split as Windows would.
InstallerLauncher direct_launcher();

struct VendorTimings {
  std::chrono::milliseconds poll{100};
  std::chrono::milliseconds grace{5000};
};

[[nodiscard]] Result<void> wait_vendor_installer(std::chrono::milliseconds limit, const std::atomic<bool>& cancel,
                                                 InstallerProcess& process, const VendorTimings& timings = {});
[[nodiscard]] Result<void> launch_elevated_installer(const std::string& program, const std::string& arguments,
                                                     std::chrono::milliseconds limit, const std::atomic<bool>& cancel,
                                                     const InstallerLauncher& launcher,
                                                     const VendorTimings& timings = {});

struct VendorInstallOptions {
  std::string platform_key = std::string(kPlatformKey);
  InstallerLauncher launcher = direct_launcher();
  // Each step that needs a Windows program asks these (the defaults look on PATH).
  std::function<Result<std::string>()> system_dir = windows_system_dir;
  std::function<Result<void>(const std::string&, std::string_view)> signature =
      [](const std::string& file, std::string_view tool) { return verify_vendor_signature(file, tool); };
  // None: 300 seconds for magick, 600 for every other tool.
  std::optional<std::chrono::milliseconds> time_limit;
  VendorTimings timings;
};

[[nodiscard]] Result<std::string> install_vendor_installer(const std::string& downloaded,
                                                           const std::string& tools_folder, std::string_view tool,
                                                           const PlatformAsset& asset, const std::atomic<bool>& cancel,
                                                           const VendorInstallOptions& options = {});

}  // namespace vxl::tool_install
