#pragma once
// Managed state: one instance per record type, registered at start-up and reached by type
// from every command and hook for the life of the process.
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace vxl::shell {

class States {
 public:
  template <class T, class... A>
  T& manage(A&&... args) {
    auto record = std::make_shared<T>(std::forward<A>(args)...);
    T& ref = *record;
    m_records[std::type_index(typeid(T))] = std::move(record);
    return ref;
  }

  template <class T>
  T& get() const {
    auto it = m_records.find(std::type_index(typeid(T)));
    if (it == m_records.end()) throw std::logic_error("state record not managed");
    return *static_cast<T*>(it->second.get());
  }

  template <class T>
  bool has() const {
    return m_records.contains(std::type_index(typeid(T)));
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> m_records;
};

}  // namespace vxl::shell
