/*
 * Adds up freed bytes and asks for one heap trim when they reach a threshold. released sets the
 * trim off through the given timer function, and run then makes the object ready for the next
 * burst.
 */
#include "shell/memory_return.hpp"

#include <glib.h>
#include <malloc.h>

#include <memory>
#include <utility>

namespace vxl::shell {

MemoryReturn::MemoryReturn(std::size_t threshold, Later later, std::function<void()> trim)
    : m_threshold(threshold), m_later(std::move(later)), m_trim(std::move(trim)) {}

void MemoryReturn::released(std::size_t bytes) {
  {
    std::lock_guard lock(m_mutex);
    m_pending += bytes;
    if (m_set_off || m_pending < m_threshold) return;
    m_set_off = true;
  }
  // Called outside the lock, because run takes the same mutex and a `later` that ran at once would
  // deadlock.
  m_later([this] { run(); });
}

void MemoryReturn::run() {
  {
    std::lock_guard lock(m_mutex);
    // Zeroed before the trim, so bytes released during it count towards the next.
    m_pending = 0;
    m_set_off = false;
  }
  m_trim();
}

MemoryReturn& MemoryReturn::process() {
  static MemoryReturn instance(
      std::size_t{8} << 20,
      [](std::function<void()> fn) {
        using Fn = std::function<void()>;
        g_timeout_add_full(
            G_PRIORITY_LOW, 200,
            [](gpointer data) -> gboolean {
              (*static_cast<Fn*>(data))();
              return G_SOURCE_REMOVE;
            },
            std::make_unique<Fn>(std::move(fn)).release(),
            [](gpointer data) { std::unique_ptr<Fn>(static_cast<Fn*>(data)).reset(); });
      },
      [] { malloc_trim(0); });
  return instance;
}

}  // namespace vxl::shell
