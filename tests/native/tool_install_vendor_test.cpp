// Vendor installers run against stand-in programs (an Inno-style installer script, msiexec and
// PowerShell on PATH), the owned installation folders they leave, and the waits and launches a
// real process cannot show (exit codes above 255, a declined permission prompt).
#include <gtest/gtest.h>

#include <thread>

#include "tool_install/receipts.hpp"
#include "tool_install/trust.hpp"
#include "tool_install/vendor_folders.hpp"
#include "tool_install/vendor_installer.hpp"
#include "tool_install_fixture.hpp"
#include "platform/result.hpp"

namespace {

using namespace vxl::tool_install;
using vxl::testing::read_text;
using vxl::testing::ScratchDir;
using vxl::testing::tree;
using vxl::testing::write_text;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stand-in installer: the folder after /DIR= or TARGETDIR= gets the program, unless
// VXL_STAND_IN says to fail, hang or make nothing.
constexpr std::string_view kInstallerBody = R"sh(
for arg in "$@"; do
  case "$arg" in
    /DIR=*) dir="${arg#/DIR=}"; program="$dir/magick.exe" ;;
    TARGETDIR=*) dir="${arg#TARGETDIR=}"; program="$dir/program/soffice.com" ;;
  esac
done
echo "$@" > "$dir/.installer.log"
case "$VXL_STAND_IN" in
  fail) exit 5 ;;
  hang) sleep 30 ;;
  nothing) exit 0 ;;
esac
mkdir -p "$(dirname "$program")" && echo program > "$program"
)sh";

struct VendorWorld {
  ScratchDir dir;
  std::string tools = dir / "tools";
  std::string downloads = dir / "tools/.downloads";
  std::atomic<bool> cancel{false};

  VendorWorld() { fs::create_directories(downloads); }
  ~VendorWorld() { ::unsetenv("VXL_STAND_IN"); }

  // The downloaded installer and the catalogue asset that pins it.
  std::pair<std::string, PlatformAsset> download(std::string_view tool) {
    bool magick = tool == "magick";
    std::string file = downloads + (magick ? "/im.exe.partial" : "/lo.msi.partial");
    write_text(file, "#!/bin/sh\n" + std::string(kInstallerBody));
    PlatformAsset asset;
    asset.version = "7.1.1";
    asset.asset = magick ? "ImageMagick-7.1.1.exe" : "LibreOffice_7.6.msi";
    asset.sha256 = *sha256_file_hex(file);
    asset.size = fs::file_size(file);
    asset.format = magick ? "windows-inno" : "windows-msi-admin";
    asset.bin = magick ? "magick/magick.exe" : "libreoffice/program/soffice.com";
    asset.download_url = "https://vendor.invalid/" + asset.asset;
    return {file, asset};
  }

  VendorInstallOptions options() {
    VendorInstallOptions o;
    o.platform_key = "windows_x86_64";
    o.signature = [](const std::string&, std::string_view) -> vxl::Result<void> { return {}; };
    // The MSI road runs msiexec from the system folder: here a stand-in script beside the tools.
    o.system_dir = [this]() -> vxl::Result<std::string> {
      std::string msiexec = dir / "system/msiexec";
      if (!fs::exists(msiexec)) {
        write_text(msiexec, "#!/bin/sh\nshift; shift\n" + std::string(kInstallerBody));
        fs::permissions(msiexec, fs::perms::owner_all);
      }
      return dir / "system";
    };
    o.timings = {.poll = 20ms, .grace = 5s};
    return o;
  }

  bool vendor_folder_left() {
    for (const auto& entry : fs::directory_iterator(downloads)) {
      if (entry.path().filename().string().starts_with("vendor-")) return true;
    }
    return false;
  }
};

TEST(VendorInstaller, FullRunsAgainstStandInPrograms) {
  struct Case {
    std::string tool, mode, expected;  // expected: empty for success
  } cases[] = {
      {"magick", "", ""},
      {"libreoffice", "", ""},
      {"magick", "fail", "The original vendor installer exited with code 5"},
      {"magick", "nothing", "The magick installer did not create the expected command-line tool"},
      {"libreoffice", "nothing", "The libreoffice installer did not create the expected command-line tool"},
  };
  for (const auto& c : cases) {
    VendorWorld world;
    auto [file, asset] = world.download(c.tool);
    ::setenv("VXL_STAND_IN", c.mode.c_str(), 1);
    auto result = install_vendor_installer(file, world.tools, c.tool, asset, world.cancel, world.options());
    EXPECT_FALSE(world.vendor_folder_left()) << c.tool << c.mode;
    auto installs = fs::path(world.tools) / kVendorFolder / c.tool;
    ASSERT_EQ(std::distance(fs::directory_iterator(installs), fs::directory_iterator()), 1);
    auto folder = fs::directory_iterator(installs)->path().string();
    EXPECT_EQ(read_text(folder + "/.vextrel-install.json"), R"({"tool":")" + c.tool +
                                                                R"(","version":"7.1.1","asset":")" + asset.asset +
                                                                R"(","sha256":")" + asset.sha256 + "\"}");
    if (!c.expected.empty()) {
      ASSERT_FALSE(result) << c.tool << c.mode;
      EXPECT_EQ(result.error(), c.expected);
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, folder + (c.tool == "magick" ? "/magick.exe" : "/program/soffice.com"));
    // The installer got the copy's quoted paths, split as a Windows program would.
    EXPECT_NE(read_text(folder + "/.installer.log").find(folder + "/.installer.log"), std::string::npos);
    // A receipt naming it is accepted as a genuine vendor installation; any mismatch is not.
    Receipt receipt{c.tool, asset.version, "tools-1", asset.asset, asset.sha256, *result, "t"};
    EXPECT_EQ(find_vendor_install(world.tools, receipt), *result);
    auto other = receipt;
    other.asset = "other.msi";
    EXPECT_FALSE(find_vendor_install(world.tools, other));
    other = receipt;
    other.sha256[0] = other.sha256[0] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(find_vendor_install(world.tools, other));
    other = receipt;
    other.bin = world.tools + "/magick/magick.exe";
    EXPECT_FALSE(find_vendor_install(world.tools, other));
  }
}

TEST(VendorInstaller, CancelAndTimeOutEndTheInstaller) {
  for (bool cancel : {true, false}) {
    VendorWorld world;
    auto [file, asset] = world.download("magick");
    ::setenv("VXL_STAND_IN", "hang", 1);
    auto options = world.options();
    options.time_limit = cancel ? std::chrono::milliseconds(60'000) : 300ms;
    std::jthread canceller;
    if (cancel) {
      canceller = std::jthread([&] {
        std::this_thread::sleep_for(300ms);
        world.cancel = true;
      });
    }
    auto start = std::chrono::steady_clock::now();
    auto result = install_vendor_installer(file, world.tools, "magick", asset, world.cancel, options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), cancel ? "Installation cancelled" : "The vendor installer timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_FALSE(world.vendor_folder_left());
  }
}

TEST(VendorInstaller, ChecksBeforeAnythingRuns) {
  VendorWorld world;
  auto [file, asset] = world.download("magick");
  // This computer's key has no vendor installers.
  auto linux_options = world.options();
  linux_options.platform_key = "linux_x86_64";
  EXPECT_EQ(install_vendor_installer(file, world.tools, "magick", asset, world.cancel, linux_options).error(),
            "Invalid original vendor installer for magick on linux_x86_64");
  auto short_asset = asset;
  short_asset.size += 1;
  EXPECT_EQ(install_vendor_installer(file, world.tools, "magick", short_asset, world.cancel, world.options()).error(),
            "The vendor installer size or file type is invalid");
  auto changed = asset;
  changed.sha256[5] = changed.sha256[5] == '0' ? '1' : '0';
  EXPECT_EQ(install_vendor_installer(file, world.tools, "magick", changed, world.cancel, world.options()).error(),
            "The vendor installer checksum is invalid");
  fs::create_symlink(file, world.downloads + "/link.exe");
  EXPECT_EQ(verify_installer_file(world.downloads + "/link.exe", asset).error(),
            "The vendor installer size or file type is invalid");
  // Without Windows' own programs nothing can be verified, so nothing is installed.
  auto defaults = world.options();
  defaults.signature = [](const std::string& f, std::string_view t) { return verify_vendor_signature(f, t); };
  std::string saved = std::getenv("PATH");
  ::setenv("PATH", (world.dir / "empty").c_str(), 1);
  auto refused = install_vendor_installer(file, world.tools, "magick", asset, world.cancel, defaults);
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(refused.error(), "Couldn't locate the Windows system directory");
  world.cancel = true;
  EXPECT_EQ(install_vendor_installer(file, world.tools, "magick", asset, world.cancel, world.options()).error(),
            "Installation cancelled");
  EXPECT_FALSE(world.vendor_folder_left());
  EXPECT_FALSE(fs::exists(fs::path(world.tools) / kVendorFolder));
}

TEST(VendorInstaller, SignatureCheckThroughAStandInPowerShell) {
  ScratchDir dir;
  std::string saved = std::getenv("PATH");
  write_text(dir / "bin/msiexec", "#!/bin/sh\n");
  write_text(
      dir / "bin/powershell",
      "#!/bin/sh\necho \"$VXL_VERIFY_FILE ${PSModulePath-unset} ${psmodulepath-unset}\" > '" + (dir / "seen") +
          "'\necho '{\"status\":\"Valid\",\"subject\":\"CN=ImageMagick Studio LLC, O=ImageMagick Studio LLC\"}'\n");
  fs::permissions(dir / "bin/msiexec", fs::perms::owner_all);
  fs::permissions(dir / "bin/powershell", fs::perms::owner_all);
  ::setenv("PATH", (dir / "bin" + ":/usr/bin:/bin").c_str(), 1);
  ::setenv("PSModulePath", "/evil", 1);
  ::setenv("psmodulepath", "/evil", 1);
  EXPECT_TRUE(verify_vendor_signature("/some/file [1].exe", "magick"));
  EXPECT_EQ(read_text(dir / "seen"), "/some/file [1].exe unset unset\n");
  EXPECT_EQ(verify_vendor_signature("/f", "libreoffice").error(),
            "Windows couldn't verify the original vendor signature");
  // A valid answer and then a flood of blanks (JSON still) is read only up to the cap.
  write_text(dir / "bin/powershell",
             "#!/bin/sh\necho '{\"status\":\"Valid\",\"subject\":\"CN=ImageMagick Studio LLC\"}'\n"
             "head -c 67108864 /dev/zero | tr '\\0' ' '\n");
  EXPECT_EQ(verify_vendor_signature("/f", "magick"), std::unexpected(std::string("produced too much output")));
  ::setenv("PATH", saved.c_str(), 1);
  ::unsetenv("PSModulePath");
  ::unsetenv("psmodulepath");
  EXPECT_EQ(judge_vendor_signature("warning\n{}", "magick").error(), "Couldn't read the vendor signature");
  EXPECT_EQ(judge_vendor_signature(R"({"status":"NotSigned","subject":"ImageMagick"})", "magick").error(),
            "Windows couldn't verify the original vendor signature");
  EXPECT_TRUE(judge_vendor_signature(R"({"status":"Valid","subject":"CN=The Document Foundation"})", "libreoffice"));
}

// Waits and launches through doubles, for what a POSIX child cannot show.
class FakeProcess final : public InstallerProcess {
 public:
  FakeProcess(Poll poll, bool terminates) : m_poll(poll), m_terminates(terminates) {}
  Poll wait_for(std::chrono::milliseconds) override { return m_poll; }
  bool terminate(std::chrono::milliseconds) override {
    ++terminated;
    return m_terminates;
  }
  int terminated = 0;

 private:
  Poll m_poll;
  bool m_terminates;
};

TEST(VendorInstaller, WaitOutcomesAndLaunchFailures) {
  using State = InstallerProcess::State;
  std::atomic<bool> cancel{false};
  struct Case {
    InstallerProcess::Poll poll;
    bool terminates;
    std::string expected;
  } cases[] = {
      {{State::Ended, 0}, true, ""},
      {{State::Ended, 3010}, true, ""},
      {{State::Ended, 1602}, true, "Installation cancelled"},
      {{State::Ended, 0x80000005u}, true, "The original vendor installer exited with code 2147483653"},
      {{State::WaitFailed, 0}, true, "Couldn't wait for the vendor installer"},
      {{State::NoExitCode, 0}, true, "Couldn't read the vendor installer result"},
      {{State::WaitFailed, 0},
       false,
       "Couldn't wait for the vendor installer. Finish or close its window before trying again."},
      {{State::Running, 0}, true, "The vendor installer timed out"},
      {{State::Running, 0},
       false,
       "The vendor installer is still running. Finish or close its window before trying again."},
  };
  for (const auto& c : cases) {
    FakeProcess process(c.poll, c.terminates);
    auto waited = wait_vendor_installer(0ms, cancel, process, {.poll = 1ms, .grace = 1ms});
    EXPECT_EQ(waited ? std::string() : waited.error(), c.expected);
  }
  auto launch_with = [&](vxl::Result<std::unique_ptr<InstallerProcess>, LaunchError> answer) {
    auto shared = std::make_shared<decltype(answer)>(std::move(answer));
    InstallerLauncher launcher = [shared](const std::string&, const std::string&) { return std::move(*shared); };
    auto launched = launch_elevated_installer("p", "a", 1s, cancel, launcher);
    return launched ? std::string() : launched.error();
  };
  EXPECT_EQ(launch_with(std::unexpected(LaunchError{1223})), "Installation cancelled at the Windows permission prompt");
  EXPECT_EQ(launch_with(std::unexpected(LaunchError{2})),
            "Couldn't start the original vendor installer (Windows error 2)");
  EXPECT_EQ(launch_with(std::unique_ptr<InstallerProcess>()), "Windows did not return an installer process handle");
  cancel = true;
  EXPECT_EQ(launch_with(std::unique_ptr<InstallerProcess>()), "Installation cancelled");
}

TEST(VendorInstaller, ArgumentTexts) {
  EXPECT_EQ(*quote_installer_path("C:\\a b\\"), "\"C:\\a b\\\\\"");
  EXPECT_EQ(*quote_installer_path("/x/y"), "\"/x/y\"");
  EXPECT_EQ(quote_installer_path("a\nb").error(), "The installer path contains invalid characters");
  EXPECT_EQ(quote_installer_path("a\"b").error(), "The installer path contains invalid characters");
  EXPECT_EQ(quote_installer_path("a\xff").error(), "The installer path is not valid Unicode");
  EXPECT_EQ(*vendor_installer_args("windows-msi-admin", "/i.msi", "/t", "/l"),
            "/a \"/i.msi\" /qn /norestart TARGETDIR=\"/t\" /L*V \"/l\"");
  EXPECT_EQ(*vendor_installer_args("windows-inno", "/i.exe", "/t", "/l"),
            "/VERYSILENT /SUPPRESSMSGBOXES /SP- /NORESTART /NOICONS /TASKS= /DIR=\"/t\" /LOG=\"/l\"");
  EXPECT_EQ(vendor_installer_args("zip", "/i", "/t", "/l").error(), "Unsupported Windows vendor installer");
  // What a quoted path becomes again on the installer's side.
  auto text = "/DIR=" + *quote_installer_path("C:\\dir with space\\") + " x";
  EXPECT_EQ(split_windows_command_line(text), (std::vector<std::string>{"/DIR=C:\\dir with space\\", "x"}));
}

TEST(VendorFolders, OwnershipMarkerAndContainment) {
  ScratchDir dir;
  std::string tools = dir / "tools";
  fs::create_directories(tools);
  PlatformAsset asset;
  asset.version = "1.0";
  asset.asset = "a.exe";
  asset.sha256 = std::string(64, 'c');
  auto first = prepare_vendor_install_dir(tools, "magick", asset);
  auto second = prepare_vendor_install_dir(tools, "magick", asset);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(read_text(tools + "/v2-installations/.vextrel-owned"), "Vextrel Windows vendor installations v1\n");
  EXPECT_TRUE(fs::path(*first).filename().string().starts_with("1.0-cccccccccccccccc-"));
  write_text(tools + "/v2-installations/.vextrel-owned", "Vextrel Windows vendor installations v1\r\n");
  EXPECT_EQ(prepare_vendor_install_dir(tools, "magick", asset).error(),
            "The v2 installer folder already exists and is not owned by Vextrel");
  EXPECT_FALSE(check_vendor_marker(tools));
  EXPECT_EQ(prepare_vendor_install_dir(dir / "missing", "magick", asset).error(),
            "The conversion tools folder is not a regular directory");

  fs::create_directories(tools + "/real/sub");
  write_text(tools + "/real/file", "x");
  fs::create_symlink(tools + "/real", tools + "/link");
  EXPECT_TRUE(path_within_root(tools, tools + "/real/sub", true));
  EXPECT_TRUE(path_within_root(tools, tools + "/real/file", false));
  EXPECT_FALSE(path_within_root(tools, tools, true));
  EXPECT_FALSE(path_within_root(tools, tools + "/real/../real/file", false));
  EXPECT_FALSE(path_within_root(tools, tools + "/link/file", false));
  EXPECT_FALSE(path_within_root(tools, tools + "/real/file", true));
  EXPECT_FALSE(path_within_root(tools, tools + "/real/sub", false));
  EXPECT_FALSE(path_within_root(tools, tools + "/real/none", false));
  EXPECT_FALSE(path_within_root(tools + "/link", tools + "/link/file", false));
  EXPECT_TRUE(join_under_root(tools, tools + "/real", {}));
  EXPECT_FALSE(join_under_root(tools, tools + "/real", {"sub", "none"}));
  // Candidates in order: program/ before LibreOffice/program/.
  std::string install = tools + "/install";
  write_text(install + "/LibreOffice/program/soffice.com", "x");
  EXPECT_EQ(find_vendor_program(tools, install, "libreoffice"), install + "/LibreOffice/program/soffice.com");
  write_text(install + "/program/soffice.com", "x");
  EXPECT_EQ(find_vendor_program(tools, install, "libreoffice"), install + "/program/soffice.com");
  EXPECT_EQ(parse_ownership_record(R"(["t","v","a","s"])")->sha256, "s");
  EXPECT_FALSE(parse_ownership_record(R"({"tool":"t","version":"v","asset":"a"})"));
}

}  // namespace
