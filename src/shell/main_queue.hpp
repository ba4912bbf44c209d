#pragma once
// Work handed to the main thread from any thread, run in the order it was queued by one
// GLib source on the main context. Ordering matters: a tool's log line queued before a
// command's answer reaches the page before that answer.
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

typedef struct _GMainContext GMainContext;

namespace vxl::shell {

class MainQueue {
 public:
  // Binds to the calling thread, which becomes the main thread, and to the default context.
  MainQueue();
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void post(std::function<void()> fn);
  bool on_main_thread() const { return std::this_thread::get_id() == m_main; }
  // Runs everything queued so far (tests on the headless backend; the exit path).
  void drain();

 private:
  static int dispatch_cb(void* self);
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_queue;
  bool m_scheduled = false;
  unsigned m_source = 0;
  std::thread::id m_main;
};

}  // namespace vxl::shell
