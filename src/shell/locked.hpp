#pragma once
// A value behind a lock that remembers a failure: when an exception unwinds through a holder,
// the lock is poisoned for good and every later lock answers the poisoned sentence instead of
// handing out half-changed state. Waits can be bounded for callers on the main thread.
#include <atomic>
#include <chrono>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include "platform/result.hpp"

namespace vxl::shell {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class Locked {
 public:
  template <class... A>
  explicit Locked(A&&... args) : m_value(std::forward<A>(args)...) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)), m_exceptions(other.m_exceptions) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!m_owner) return;
      if (std::uncaught_exceptions() > m_exceptions) m_owner->m_poisoned = true;
      m_owner->m_mutex.unlock();
    }
    T& operator*() const { return m_owner->m_value; }
    T* operator->() const { return &m_owner->m_value; }

   private:
    friend class Locked;
    explicit Guard(Locked* owner) : m_owner(owner), m_exceptions(std::uncaught_exceptions()) {}
    Locked* m_owner;
    int m_exceptions;
  };

  [[nodiscard]] Result<Guard> lock() {
    m_mutex.lock();
    return admit();
  }

  // Gives up after `limit`, answering `timeout_text`.
  [[nodiscard]] Result<Guard> lock_for(std::chrono::milliseconds limit, std::string_view timeout_text) {
    if (!m_mutex.try_lock_for(limit)) return std::unexpected(std::string(timeout_text));
    return admit();
  }

  bool poisoned() const { return m_poisoned; }

 private:
  [[nodiscard]] Result<Guard> admit() {
    if (m_poisoned) {
      m_mutex.unlock();
      return std::unexpected(std::string(kPoisonedLock));
    }
    return Guard(this);
  }

  std::timed_mutex m_mutex;
  std::atomic<bool> m_poisoned{false};
  T m_value;
};

}  // namespace vxl::shell
