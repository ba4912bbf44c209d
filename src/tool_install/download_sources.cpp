/*
 * Builds the two places to look for a tool asset and prepares a libcurl handle for fetching. The
 * handle is set up in two steps: tool_http_client applies the lasting settings once, then
 * set_request_url gives the address and sets the redirect schemes again for it. The second call
 * must come after the first, or the general redirect setting would replace the stricter one.
 */
#include "tool_install/download_sources.hpp"

#include <strings.h>

#include "shell/components/curl_library.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

std::array<std::string, 2> asset_download_urls(std::string_view catalogue_url, std::string_view fallback_base,
                                               std::string_view bundle, std::string_view asset) {
  // The catalogue's file name is dropped and its folder kept: host/a/list.json with bundle b and
  // asset f gives host/a/b/f. Without a slash the folder is empty and the result starts with "/".
  auto slash = catalogue_url.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view{} : catalogue_url.substr(0, slash);
  while (fallback_base.ends_with('/')) fallback_base.remove_suffix(1);
  auto join = [&](std::string_view base) {
    std::string out(base);
    out += '/';
    out += bundle;
    out += '/';
    out += asset;
    return out;
  };
  return {join(folder), join(fallback_base)};
}

Result<void> tool_http_client(const shell::CurlApi& api, void* curl_handle, Schemes schemes) {
  CURL* handle = curl_handle;
  if (!handle) return std::unexpected(std::string("Couldn't create the HTTP client"));
  const char* allowed = schemes == Schemes::HttpsOnly ? "https" : "http,https";
  auto check = [&api](CURLcode code) -> Result<void> {
    if (code != CURLE_OK) return std::unexpected(std::string(api.easy_strerror(code)));
    return {};
  };
  auto setopt = api.easy_setopt;
  // The list is built before the loop runs, so every option has been applied by the time the first
  // refusal in order is returned.
  for (auto code :
       {setopt(handle, CURLOPT_USERAGENT, kToolUserAgent.data()), setopt(handle, CURLOPT_CONNECTTIMEOUT, 20L),
        setopt(handle, CURLOPT_TIMEOUT, 0L), setopt(handle, CURLOPT_FOLLOWLOCATION, 1L),
        setopt(handle, CURLOPT_MAXREDIRS, 10L), setopt(handle, CURLOPT_PROTOCOLS_STR, allowed),
        setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, allowed), setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L),
        setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L)}) {
    if (auto ok = check(code); !ok) return ok;
  }
  return {};
}

Result<void> set_request_url(const shell::CurlApi& api, void* curl_handle, const std::string& url, Schemes schemes) {
  CURL* handle = curl_handle;
  bool secure = schemes == Schemes::HttpsOnly || (url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0);
  for (auto code : {api.easy_setopt(handle, CURLOPT_URL, url.c_str()),
                    api.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https")}) {
    if (code != CURLE_OK) return std::unexpected(std::string(api.easy_strerror(code)));
  }
  return {};
}

}  // namespace vxl::tool_install
