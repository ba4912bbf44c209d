#pragma once
// Time as quick convert reads it: monotonic instants and repeating checks (the batch window's
// 100 ms check, the idle watch's 5 s check). The program's clock runs on the task pool and
// hands every check to the main thread; tests drive a clock of their own by hand.
#include <chrono>
#include <functional>
#include <memory>

#include "shell/app.hpp"

namespace vxl::quick {

using Instant = std::chrono::nanoseconds;  // since an arbitrary origin, never wall-clock time
using Duration = std::chrono::nanoseconds;

// now - then, saturating at zero.
Duration since(Instant now, Instant then);

class QuickClock {
 public:
  virtual ~QuickClock() = default;
  virtual Instant now() = 0;
  // Calls `tick` on the main thread every `interval` (first after one interval) until it
  // answers false.
  virtual void repeat(Duration interval, std::function<bool()> tick) = 0;
};

// steady_clock; with `scale` > 1 both the reading and the waits run that many times faster
// (the test hook VXL_TEST_CLOCK_SCALE).
std::shared_ptr<QuickClock> make_program_clock(shell::App& app, double scale = 1.0);

}  // namespace vxl::quick
