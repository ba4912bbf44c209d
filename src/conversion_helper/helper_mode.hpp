#pragma once
// The program re-run as `vextrel --conversion-helper <request>`: performs the request and
// prints exactly one result line. It runs before any other start-up step: no display, no
// GTK, no single-instance check.
#include "conversion_helper/native_converters.hpp"

namespace vxl::conversion_helper {

// False, printing nothing, unless argv[1] is exactly "--conversion-helper". True once the
// result line is written (the caller then ends the process with 0). When the line cannot be
// written the process ends here with 101.
[[nodiscard]] bool run_helper_mode(int argc, char** argv, const HelperConverters& converters = {});

}  // namespace vxl::conversion_helper
