// The helper child with stand-in converters: the parent's side runs it in place of the
// program, alone or as the resident helper, so the protocol is exercised across a real
// process boundary.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "conversion_helper/helper_mode.hpp"
#include "conversion_helper/resident_helper.hpp"
#include "platform/result.hpp"

using vxl::conversion_helper::HelperConverters;

int main(int argc, char** argv) {
  HelperConverters fakes;
  fakes.vector = [](const std::string& input, const std::string& output, const std::string& format,
                    const std::optional<std::vector<std::string>>& options) -> vxl::Result<void> {
    if (input == "fail") return std::unexpected(std::string("Unsupported vector conversion: bmp to svg"));
    if (input == "sleep") std::this_thread::sleep_for(std::chrono::seconds(60));
    if (input == "crash") ::raise(SIGSEGV);
    if (input == "whoami") {
      std::ofstream(output) << ::getpid() << " " << ::getppid() << " " << ::getpgid(0);
      return {};
    }
    // Says who it is in "<output>.started", then waits for the file after the colon.
    if (input.starts_with("await:")) {
      std::ofstream(output + ".started") << ::getpid() << " " << ::getppid() << " " << ::getpgid(0);
      for (int i = 0; i < 12000 && !std::filesystem::exists(input.substr(6)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ofstream(output) << "done";
      return {};
    }
    // Its network namespace, then one line per open descriptor from 3 on: "<fd> <target>".
    if (input == "probe") {
      std::ofstream out(output);
      out << std::filesystem::read_symlink("/proc/self/ns/net").string() << "\n";
      std::vector<std::pair<int, std::string>> open;
      for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto target = std::filesystem::read_symlink(entry.path(), error);
        int fd = std::stoi(entry.path().filename().string());
        if (fd >= 3 && !error) open.emplace_back(fd, target.string());
      }
      // Leaving out the listing's own descriptor and the file written here.
      for (const auto& [fd, target] : open)
        if (!target.ends_with("/fd") && target != output) out << fd << " " << target << "\n";
      return {};
    }
    std::ofstream out(output);
    out << format;
    for (const auto& option : options.value_or(std::vector<std::string>{})) out << " " << option;
    return {};
  };
  fakes.comic = [](const std::string& input, const std::string& output,
                   const std::string& format) -> vxl::Result<std::uint64_t> {
    if (input == "fail") return std::unexpected(std::string("Could not open comic archive"));
    std::ofstream(output) << "archive " << format;
    return 3;
  };
  fakes.preload = [] {};
  if (vxl::conversion_helper::run_resident_mode(argc, argv, fakes)) return 0;
  if (vxl::conversion_helper::run_helper_mode(argc, argv, fakes)) return 0;
  return 2;
}
