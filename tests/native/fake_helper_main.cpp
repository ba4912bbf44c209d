// The helper child with stand-in converters: the parent's side runs it in place of the
// program, so the protocol is exercised across a real process boundary.
#include <chrono>
#include <fstream>
#include <thread>

#include "conversion_helper/helper_mode.hpp"

using vxl::conversion_helper::HelperConverters;

int main(int argc, char** argv) {
  HelperConverters fakes;
  fakes.vector = [](const std::string& input, const std::string& output, const std::string& format,
                    const std::optional<std::vector<std::string>>& options) -> std::expected<void, std::string> {
    if (input == "fail") return std::unexpected(std::string("Unsupported vector conversion: bmp to svg"));
    if (input == "sleep") std::this_thread::sleep_for(std::chrono::seconds(60));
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
  if (vxl::conversion_helper::run_helper_mode(argc, argv, fakes)) return 0;
  return 2;
}
