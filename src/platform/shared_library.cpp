/*
 * Loads a library through dlopen into an owning handle and looks up its functions by name with
 * dlsym.
 */
#include "platform/shared_library.hpp"
#include "platform/result.hpp"

namespace vxl::platform {

Result<SharedLibrary> SharedLibrary::open(const char* file_name) {
  void* handle = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* error = ::dlerror();
    // Building a std::string from a null pointer is undefined, hence the fallback.
    return std::unexpected(error ? std::string(error) : std::string(file_name) + " could not be loaded");
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::address_of(const char* name) const { return ::dlsym(m_handle.get(), name); }

}  // namespace vxl::platform
