#pragma once
// A pool that grows on demand up to a bound: a task gets an idle worker or a new thread while
// fewer than `max_threads` exist; beyond that it waits in the queue for the next free worker.
// Idle workers stop after a while. Long blocking work (child processes, downloads) is the norm
// for these tasks, so the bound is far above what the program runs at once; it exists so that a
// page sending hundreds of waiting calls cannot exhaust the process's threads.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include "platform/result.hpp"

namespace vxl::shell {

inline constexpr std::size_t kMaxTaskThreads = 64;

class TaskPool {
 public:
  // Starts `body` on a thread of its own and lets it go; throws std::system_error when no
  // thread can be made, as std::thread does. Replaceable so that tests can refuse threads.
  using ThreadStarter = std::function<void(std::function<void()> body)>;

  struct Options {
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(10);
    std::size_t max_threads = kMaxTaskThreads;
    ThreadStarter start_thread;  // empty: a detached std::thread
  };

  TaskPool() : TaskPool(Options{}) {}
  explicit TaskPool(Options options);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues the task. Answers a sentence, and drops the task unrun, only when no worker exists
  // to run it and no thread can be made; while one worker lives, the task waits for it instead.
  [[nodiscard]] Result<void> spawn(std::function<void()> task);
  // Waits until no task runs or waits (tests and the exit path).
  [[nodiscard]] bool wait_idle(std::chrono::milliseconds limit);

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
    std::size_t max_threads;
  };
  static void worker(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> m_shared;
  ThreadStarter m_start_thread;
};

}  // namespace vxl::shell
