/*
 * Opens libcurl at run time and fills a table of function pointers from it, so that callers reach
 * the library without being linked to it. A load opens the library, looks the symbols up one after
 * another, runs the global initialisation and only then hands out the table. A failure at any of
 * these stages comes back as a sentence, never as a half-filled table.
 */
#include "shell/components/curl_library.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";

std::string loader_text() {
  const char* text = dlerror();
  return text ? text : "no reason given";
}

// Keeps the first failure and turns the lookups after it into no-ops, so the caller can list all
// symbols in a row and test once at the end.
struct Resolver {
  void* library;
  const char* name;
  std::string failure;

  template <class Function>
  void operator()(Function& slot, const char* symbol) {
    if (!failure.empty()) return;
    // Drops any older loader message, so that the text read after a failed lookup belongs to this
    // symbol.
    dlerror();
    void* address = dlsym(library, symbol);
    if (!address) {
      failure = fmt::format("The HTTP library {} lacks {}: {}", name, symbol, loader_text());
      return;
    }
    slot = reinterpret_cast<Function>(address);
  }
};

}  // namespace

Result<CurlApi> load_curl_library(const char* library) {
  // RTLD_NOW makes unresolved references fail here and not in the middle of a later call.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(fmt::format("Couldn't load the HTTP library {}: {}", library, loader_text()));

  CurlApi api;
  Resolver resolve{handle, library, {}};
  resolve(api.easy_init, "curl_easy_init");
  resolve(api.easy_cleanup, "curl_easy_cleanup");
  resolve(api.easy_setopt, "curl_easy_setopt");
  resolve(api.easy_perform, "curl_easy_perform");
  resolve(api.easy_getinfo, "curl_easy_getinfo");
  resolve(api.easy_strerror, "curl_easy_strerror");
  resolve(api.slist_append, "curl_slist_append");
  resolve(api.slist_free_all, "curl_slist_free_all");
  resolve(api.multi_init, "curl_multi_init");
  resolve(api.multi_cleanup, "curl_multi_cleanup");
  resolve(api.multi_add_handle, "curl_multi_add_handle");
  resolve(api.multi_remove_handle, "curl_multi_remove_handle");
  resolve(api.multi_perform, "curl_multi_perform");
  resolve(api.multi_info_read, "curl_multi_info_read");
  resolve(api.multi_poll, "curl_multi_poll");
  resolve(api.multi_strerror, "curl_multi_strerror");
  resolve(api.url, "curl_url");
  resolve(api.url_cleanup, "curl_url_cleanup");
  resolve(api.url_set, "curl_url_set");
  resolve(api.url_get, "curl_url_get");
  resolve(api.free, "curl_free");
  decltype(&::curl_global_init) global_init = nullptr;
  resolve(global_init, "curl_global_init");
  if (!resolve.failure.empty()) {
    // No libcurl function has been called yet and the partly filled table is discarded, so nothing
    // still needs the library.
    dlclose(handle);
    return std::unexpected(std::move(resolve.failure));
  }
  // The library stays loaded for the rest of the process: its handles may outlive any caller.
  if (CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    return std::unexpected(fmt::format("The HTTP library {} could not start: {}", library, api.easy_strerror(code)));
  return api;
}

Result<const CurlApi*> curl_api() {
  // Concurrent first callers wait for this one initialisation; a failure is stored too and not
  // retried.
  static const Result<CurlApi> loaded = load_curl_library(kCurlLibrary);
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace vxl::shell
