#pragma once
// The test hook VXL_TEST_CLOCK_SCALE=<n>: the quick-convert timers and the update throttle run n
// times faster, so that end-to-end cases of them take seconds. Only a test-hooks build reads it.

namespace vxl::shell {

// n from 1 to 1000 when the hook is active and the value is a plain number in that range;
// 1 otherwise (unset, malformed, out of range, or a build without test hooks).
double test_clock_scale();

}  // namespace vxl::shell
