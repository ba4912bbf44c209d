#pragma once
// A system library opened when a converter first needs it rather than when the program starts:
// the conversion helper maps only what the conversion it runs calls into, so a small SVG does
// not pay for loading the archive and raster codec libraries. The handle is closed with its
// owner, but the library stays mapped until the process ends (it is opened RTLD_NODELETE), so a
// function taken from it never dangles.
#include <dlfcn.h>

#include <expected>
#include <memory>
#include <string>
#include "platform/result.hpp"

namespace vxl::platform {

class SharedLibrary {
 public:
  // Opens the library by its file name (a soname such as "libwebp.so.7"), its own dependencies
  // resolved now; the error is the loader's sentence.
  static Result<SharedLibrary> open(const char* file_name);

  // Sets `function` to the library's function `name`; false when the library has none.
  template <typename Function>
  bool bind(Function*& function, const char* name) const {
    function = reinterpret_cast<Function*>(address_of(name));
    return function != nullptr;
  }

 private:
  struct Close {
    void operator()(void* handle) const { ::dlclose(handle); }
  };
  explicit SharedLibrary(void* handle) : m_handle(handle) {}
  void* address_of(const char* name) const;

  std::unique_ptr<void, Close> m_handle;
};

// A library and the table of its functions a module calls through.
template <typename Api>
struct LoadedLibrary {
  SharedLibrary library;
  Api api;
};

// Opens `file_name` and fills an `Api` with `bind(library, api)`, which answers whether every
// function was found. Callers keep the result in a function-local static, so each library is
// opened once per process, on first use.
template <typename Api, typename Bind>
Result<LoadedLibrary<Api>> load_library(const char* file_name, Bind bind) {
  auto library = VXL_TRY(SharedLibrary::open(file_name));
  Api api{};
  if (!bind(library, api)) return std::unexpected(std::string(file_name) + " lacks a function the program calls");
  return LoadedLibrary<Api>{std::move(library), api};
}

}  // namespace vxl::platform
