#pragma once
// The commands of conversion jobs and external tools.
#include "shell/command.hpp"

namespace vxl::conversion_jobs {

void register_conversion_jobs_commands(shell::CommandTable& table);

}  // namespace vxl::conversion_jobs
