#include "shell/task_pool.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <system_error>
#include <thread>
#include "platform/result.hpp"

namespace vxl::shell {

TaskPool::TaskPool(Options options)
    : m_shared(std::make_shared<Shared>()), m_start_thread(std::move(options.start_thread)) {
  m_shared->idle_timeout = options.idle_timeout;
  m_shared->max_threads = options.max_threads == 0 ? 1 : options.max_threads;
  if (!m_start_thread) m_start_thread = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
}

TaskPool::~TaskPool() {
  std::lock_guard lock(m_shared->mutex);
  m_shared->stopping = true;
  m_shared->work.notify_all();
  // Workers hold the shared state themselves; a task that still blocks finishes on its own.
}

Result<void> TaskPool::spawn(std::function<void()> task) {
  std::lock_guard lock(m_shared->mutex);
  m_shared->queue.push_back(std::move(task));
  if (m_shared->idle_workers >= m_shared->queue.size()) {
    m_shared->work.notify_one();
    return {};
  }
  // At the bound the task waits for the next worker that finishes.
  if (m_shared->workers >= m_shared->max_threads) return {};
  // Started under the lock, so that a failure still finds this task at the back of the queue;
  // the new worker only waits for the lock.
  try {
    m_start_thread([shared = m_shared] { worker(shared); });
  } catch (const std::system_error& error) {
    if (m_shared->workers > 0) return {};
    m_shared->queue.pop_back();
    return std::unexpected(fmt::format("cannot start a task: {}", error.what()));
  }
  ++m_shared->workers;
  return {};
}

bool TaskPool::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_shared->mutex);
  return m_shared->idle.wait_for(lock, limit, [&] { return m_shared->running == 0 && m_shared->queue.empty(); });
}

void TaskPool::worker(std::shared_ptr<Shared> shared) {
  pthread_setname_np(pthread_self(), "vxl-task");
  std::unique_lock lock(shared->mutex);
  for (;;) {
    if (shared->queue.empty()) {
      if (shared->stopping) break;
      ++shared->idle_workers;
      bool woke =
          shared->work.wait_for(lock, shared->idle_timeout, [&] { return !shared->queue.empty() || shared->stopping; });
      --shared->idle_workers;
      if (!woke) break;
      continue;
    }
    auto task = std::move(shared->queue.front());
    shared->queue.pop_front();
    ++shared->running;
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    --shared->running;
    if (shared->running == 0 && shared->queue.empty()) shared->idle.notify_all();
  }
  --shared->workers;
}

}  // namespace vxl::shell
