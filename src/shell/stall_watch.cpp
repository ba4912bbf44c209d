/*
 * A loop timer writes the steady clock's time into an atomic, and a second thread reads its age
 * about once a second. That thread remembers whether it has reported a stall, so each one it
 * notices gets a warning at its start and another once stamps are fresh again.
 */
#include "shell/stall_watch.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "shell/log.hpp"

namespace vxl::shell {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kStampEvery{250};
}  // namespace

struct StallWatch::State {
  // Starts at construction time, so a loop that has not run yet still gets the full limit.
  std::atomic<Clock::rep> stamp{Clock::now().time_since_epoch().count()};
};

StallWatch::StallWatch(std::chrono::milliseconds limit) : m_state(std::make_shared<State>()) {
  m_timer = g_timeout_add(
      static_cast<guint>(kStampEvery.count()),
      [](gpointer data) -> gboolean {
        static_cast<State*>(data)->stamp = Clock::now().time_since_epoch().count();
        return G_SOURCE_CONTINUE;
      },
      m_state.get());
  m_watcher = std::jthread([state = m_state, limit](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    bool stalled = false;
    auto log = logger("shell::stall");
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
      // Sleeps a second, or less when the watch goes.
      (void)wake.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
      if (stop.stop_requested()) break;
      auto since = Clock::now() - Clock::time_point(Clock::duration(state->stamp.load()));
      auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() / 1000.0;
      if (!stalled && since > limit) {
        stalled = true;
        log->warn("The main loop has not run for {:.1f} s", seconds);
      } else if (stalled && since < kStampEvery * 4) {
        // Four periods of 250 ms: the stamp must be under one second old to end the stall.
        stalled = false;
        log->warn("The main loop runs again");
      }
    }
  });
}

StallWatch::~StallWatch() {
  m_watcher.request_stop();
  // The timer holds a bare pointer to the state, so it goes before m_state is released.
  if (m_timer) g_source_remove(m_timer);
}

}  // namespace vxl::shell
