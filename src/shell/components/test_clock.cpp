/*
 * Reads a speed-up factor from the environment, falling back to 1 for unusable text.
 */
#include "shell/components/test_clock.hpp"

#include <cstdlib>

namespace vxl::shell {

double test_clock_scale() {
#if VXL_TEST_HOOKS
  const char* value = std::getenv("VXL_TEST_CLOCK_SCALE");
  if (!value || !*value) return 1.0;
  char* end = nullptr;
  double scale = std::strtod(value, &end);
  // The negated comparison also refuses "nan", which strtod accepts; "10x" fails because end stops
  // at the x.
  if (end == value || *end != '\0' || !(scale >= 1.0) || scale > 1000.0) return 1.0;
  return scale;
#else
  return 1.0;
#endif
}

}  // namespace vxl::shell
