#pragma once
// convert_vector_graphic {conversionId, inputPath, outputPath, outputFormat, extraArgs}: the
// vector conversion run in the helper child under the caller's conversion when an id is given
// (so a cancel or a closed window ends it), else on the task pool. Answers null.
#include "conversion_helper/helper_parent.hpp"
#include "shell/command.hpp"

namespace vxl::vector {

// `launch` names the helper program (tests); by default the program's own executable.
void register_vector_commands(shell::CommandTable& table, conversion_helper::HelperLaunch launch = {});

}  // namespace vxl::vector
