#include "conversion_helper/helper_mode.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "conversion_helper/helper_request.hpp"
#include "platform/temp_dir.hpp"

namespace vxl::conversion_helper {

bool run_helper_mode(int argc, char** argv, const HelperConverters& converters) {
  if (argc < 2 || std::string_view(argv[1]) != kHelperFlag) return false;
  try {
    // A parent that went away must not kill us silently in the middle of the line.
    ::signal(SIGPIPE, SIG_IGN);
    std::optional<std::string> request;
    if (argc >= 3) request = argv[2];
    auto line = helper_response_line(perform_helper_request(request, converters, platform::temp_dir()));
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) ::_exit(101);
  } catch (...) {
    ::_exit(101);
  }
  return true;
}

}  // namespace vxl::conversion_helper
