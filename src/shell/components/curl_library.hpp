#pragma once
// libcurl, loaded on first use instead of at start: linked, it would bring a dozen libraries
// (TLS, LDAP, SSH, ...) into every start, while HTTP is needed only later, by the tool
// catalogue and downloads and by the updater. The header gives libcurl's types and constants;
// its functions are called through the table below, resolved from the loaded library.
#include <curl/curl.h>

#include <expected>
#include <memory>
#include <string>
#include "platform/result.hpp"

namespace vxl::shell {

// The libcurl functions this program calls, typed as the header declares them.
struct CurlApi {
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_free) free = nullptr;
};

// The process's libcurl (libcurl.so.4): loaded and globally initialised by the first call, from
// any thread; the same table for every later call. A library that cannot be loaded, lacks one
// of the functions or refuses to initialise answers one sentence naming it, for every call.
[[nodiscard]] Result<const CurlApi*> curl_api();

// Loads `library` and resolves the table from it, without keeping it for later calls.
[[nodiscard]] Result<CurlApi> load_curl_library(const char* library);

// Owners of libcurl's objects, each freed through the table that made it, by its `release`.
template <auto release>
struct CurlFree {
  const CurlApi* api = nullptr;
  template <class Object>
  void operator()(Object* object) const {
    (api->*release)(object);
  }
};
using CurlEasy = std::unique_ptr<CURL, CurlFree<&CurlApi::easy_cleanup>>;
using CurlMulti = std::unique_ptr<CURLM, CurlFree<&CurlApi::multi_cleanup>>;
using CurlSlist = std::unique_ptr<curl_slist, CurlFree<&CurlApi::slist_free_all>>;
using CurlUrl = std::unique_ptr<CURLU, CurlFree<&CurlApi::url_cleanup>>;
using CurlText = std::unique_ptr<char, CurlFree<&CurlApi::free>>;

}  // namespace vxl::shell
