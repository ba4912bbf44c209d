// The helper child with stand-in converters: the parent's side runs it in place of the
// program, alone or as the resident helper, so the protocol is exercised across a real
// process boundary.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "conversion_helper/helper_mode.hpp"
#include "conversion_helper/resident_helper.hpp"

using vxl::conversion_helper::HelperConverters;

int main(int argc, char** argv) {
  HelperConverters fakes;
  fakes.vector = [](const std::string& input, const std::string& output, const std::string& format,
                    const std::optional<std::vector<std::string>>& options) -> std::expected<void, std::string> {
    if (input == "fail") return std::unexpected(std::string("Unsupported vector conversion: bmp to svg"));
    if (input == "sleep") std::this_thread::sleep_for(std::chrono::seconds(60));
    if (input == "crash") ::raise(SIGSEGV);
    if (input == "whoami") {
      std::ofstream(output) << ::getpid() << " " << ::getppid() << " " << ::getpgid(0);
      return {};
    }
    std::ofstream out(output);
    out << format;
    for (const auto& option : options.value_or(std::vector<std::string>{})) out << " " << option;
    return {};
  };
  fakes.comic = [](const std::string& input, const std::string& output,
                   const std::string& format) -> std::expected<std::uint64_t, std::string> {
    if (input == "fail") return std::unexpected(std::string("Could not open comic archive"));
    std::ofstream(output) << "archive " << format;
    return 3;
  };
  fakes.preload = [] {};
  if (vxl::conversion_helper::run_resident_mode(argc, argv, fakes)) return 0;
  if (vxl::conversion_helper::run_helper_mode(argc, argv, fakes)) return 0;
  return 2;
}
