#pragma once
// A pool that grows on demand: a task never waits for a busy worker, it gets an idle one or a
// new thread. Idle workers stop after a while. Long blocking work (child processes, downloads)
// is the norm for these tasks, so the pool has no fixed size.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vxl::shell {

class TaskPool {
 public:
  explicit TaskPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);
  // Waits until no task runs or waits (tests and the exit path).
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    std::size_t idle_workers = 0;
    std::size_t running = 0;
    std::size_t workers = 0;
    bool stopping = false;
    std::chrono::milliseconds idle_timeout;
  };
  static void worker(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> m_shared;
};

}  // namespace vxl::shell
