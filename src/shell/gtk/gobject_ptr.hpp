/*
 * Holds one GObject reference and drops it with g_object_unref on reset or destruction; the
 * pointer passed in must already carry a reference, since none is added here, and moving hands it
 * over and leaves the source null.
 */
#pragma once
// Owns one reference of a GObject.
#include <glib-object.h>

#include <utility>

namespace vxl::shell {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  explicit GObjectPtr(T* adopted) : m_ptr(adopted) {}
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  GObjectPtr(GObjectPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    reset(std::exchange(other.m_ptr, nullptr));
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset(T* adopted = nullptr) {
    if (m_ptr) g_object_unref(m_ptr);
    m_ptr = adopted;
  }
  T* get() const { return m_ptr; }

 private:
  T* m_ptr = nullptr;
};

}  // namespace vxl::shell
