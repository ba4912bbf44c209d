#pragma once
// The application as commands and hooks see it: events to the windows, the main thread,
// the task pool, the windows, managed state and the exit path.
#include <expected>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <type_traits>

#include "shell/json.hpp"
#include "shell/states.hpp"
#include "shell/window.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

class App {
 public:
  virtual ~App() = default;

  // Events to every window or to one window (an absent label is no error). Any thread; the
  // events of one web view keep their order with the answers it receives.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Queues fn to run on the main thread after everything queued before it. Any thread.
  virtual void post(std::function<void()> fn) = 0;
  virtual bool on_main_thread() const = 0;

  // Runs fn as a task of the pool, at once or when a worker is free. Any thread. A sentence
  // when the task cannot run at all (no thread could be made); fn is then dropped.
  [[nodiscard]] virtual Result<void> spawn(std::function<void()> fn) = 0;

  // Main thread only.
  virtual Windows& windows() = 0;

  // Ends the process through the exit path (windows destroyed, stores flushed). Any thread.
  virtual void exit(int code) = 0;

  virtual States& states() = 0;

  template <class T>
  T& state() {
    return states().get<T>();
  }

  // Runs fn on the main thread and waits for its result; runs it at once on the main thread.
  template <class F>
  auto call_on_main(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
  }
};

}  // namespace vxl::shell
