#pragma once
// The logging facade: loggers named by module path ("app_lib", "app_lib::quick"). No sink is
// attached unless VXL_LOG=<level>[:<file>] asks for one at start-up.
#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace vxl::shell {

std::shared_ptr<spdlog::logger> logger(std::string_view target);
// Reads VXL_LOG once; answers false (and attaches nothing) when it is unset or malformed.
bool configure_logging_from_env();

}  // namespace vxl::shell
