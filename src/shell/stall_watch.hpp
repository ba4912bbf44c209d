#pragma once
// Notices a main loop that stops turning. A timer on the loop stamps the time; a thread of its
// own logs a warning when no stamp came for longer than the limit, and how long the stall
// lasted once the loop runs again. Windows, their scripts and every reply to the page wait on
// that loop, so a stall is the first thing to look for behind a window that no longer answers.
#include <glib.h>

#include <chrono>
#include <memory>
#include <thread>

namespace vxl::shell {

class StallWatch {
 public:
  // Installs the timer on the default main context; construct and destroy it on the loop's thread.
  explicit StallWatch(std::chrono::milliseconds limit = std::chrono::seconds(5));
  ~StallWatch();
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  struct State;

 private:
  std::shared_ptr<State> m_state;
  guint m_timer = 0;
  std::jthread m_watcher;
};

}  // namespace vxl::shell
