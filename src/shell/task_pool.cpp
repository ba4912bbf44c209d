#include "shell/task_pool.hpp"

#include <pthread.h>

#include <thread>

namespace vxl::shell {

TaskPool::TaskPool(std::chrono::milliseconds idle_timeout) : m_shared(std::make_shared<Shared>()) {
  m_shared->idle_timeout = idle_timeout;
}

TaskPool::~TaskPool() {
  std::lock_guard lock(m_shared->mutex);
  m_shared->stopping = true;
  m_shared->work.notify_all();
  // Workers hold the shared state themselves; a task that still blocks finishes on its own.
}

void TaskPool::spawn(std::function<void()> task) {
  std::unique_lock lock(m_shared->mutex);
  m_shared->queue.push_back(std::move(task));
  if (m_shared->idle_workers >= m_shared->queue.size()) {
    m_shared->work.notify_one();
    return;
  }
  ++m_shared->workers;
  lock.unlock();
  std::thread(worker, m_shared).detach();
}

bool TaskPool::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_shared->mutex);
  return m_shared->idle.wait_for(lock, limit, [&] {
    return m_shared->running == 0 && m_shared->queue.empty();
  });
}

void TaskPool::worker(std::shared_ptr<Shared> shared) {
  pthread_setname_np(pthread_self(), "vxl-task");
  std::unique_lock lock(shared->mutex);
  for (;;) {
    if (shared->queue.empty()) {
      if (shared->stopping) break;
      ++shared->idle_workers;
      bool woke = shared->work.wait_for(lock, shared->idle_timeout, [&] {
        return !shared->queue.empty() || shared->stopping;
      });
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
