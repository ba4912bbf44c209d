#include "quick/quick_clock.hpp"

#include <string>
#include <thread>

#include "shell/log.hpp"

namespace vxl::quick {

Duration since(Instant now, Instant then) { return now > then ? now - then : Duration::zero(); }

namespace {

class ProgramClock final : public QuickClock, public std::enable_shared_from_this<ProgramClock> {
 public:
  ProgramClock(shell::App& app, double scale) : m_app(app), m_scale(scale) {}

  Instant now() override {
    auto elapsed = std::chrono::steady_clock::now() - m_origin;
    return std::chrono::duration_cast<Instant>(elapsed * m_scale);
  }

  void repeat(Duration interval, std::function<bool()> tick) override { wait_then(interval, std::move(tick)); }

 private:
  // One pool task per wait, the check itself on the main thread: nothing blocks while it waits
  // for the main loop, so the exit path never waits for a sleeping check.
  void wait_then(Duration interval, std::function<bool()> tick) {
    auto self = shared_from_this();
    auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(interval / m_scale);
    auto started = m_app.spawn([self, interval, wait, tick = std::move(tick)]() mutable {
      std::this_thread::sleep_for(wait);
      self->m_app.post([self, interval, tick = std::move(tick)]() mutable {
        if (tick()) self->wait_then(interval, std::move(tick));
      });
    });
    if (!started) shell::logger("app_lib::quick")->warn("A repeating check stopped: {}", started.error());
  }

  shell::App& m_app;
  double m_scale;
  std::chrono::steady_clock::time_point m_origin = std::chrono::steady_clock::now();
};

}  // namespace

std::shared_ptr<QuickClock> make_program_clock(shell::App& app, double scale) {
  return std::make_shared<ProgramClock>(app, scale > 0 ? scale : 1.0);
}

}  // namespace vxl::quick
