#pragma once
// The suites' time scale in a native test: CTest passes VXL_TEST_TIME_FACTOR (worked out from
// the cores and VXL_TEST_TIME_SCALE at configure time). A limit written for a quiet 8-core
// machine is stretched by it; outside CTest the factor is 1.

#include <chrono>
#include <cstdlib>

namespace vxl::testing {

inline double time_factor() {
  const char* text = std::getenv("VXL_TEST_TIME_FACTOR");
  if (text == nullptr) return 1.0;
  char* end = nullptr;
  double factor = std::strtod(text, &end);
  return end != text && factor >= 1.0 && factor <= 1000.0 ? factor : 1.0;
}

template <class Rep, class Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> limit) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms.count() * time_factor()));
}

}  // namespace vxl::testing
