#include "shell/main_queue.hpp"

#include <glib.h>

namespace vxl::shell {

MainQueue::MainQueue() : m_main(std::this_thread::get_id()) {}

MainQueue::~MainQueue() {
  std::lock_guard lock(m_mutex);
  if (m_scheduled && m_source) g_source_remove(m_source);
}

void MainQueue::post(std::function<void()> fn) {
  std::lock_guard lock(m_mutex);
  m_queue.push_back(std::move(fn));
  if (!m_scheduled) {
    m_scheduled = true;
    m_source = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::dispatch_cb, this, nullptr);
  }
}

int MainQueue::dispatch_cb(void* self) {
  auto* queue = static_cast<MainQueue*>(self);
  {
    std::lock_guard lock(queue->m_mutex);
    queue->m_source = 0;  // this source ends now
  }
  queue->drain();
  return G_SOURCE_REMOVE;
}

void MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(m_mutex);
    batch.swap(m_queue);
    m_scheduled = false;
    if (m_source) g_source_remove(m_source);
    m_source = 0;
  }
  // Work queued while this batch runs gets a new source, so it runs after the batch.
  for (auto& fn : batch) fn();
}

}  // namespace vxl::shell
