#pragma once
// Where a tool asset's file is fetched from, and the settings of the HTTP client that fetches
// the catalogue and the tool files (libcurl).
#include <array>
#include <expected>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::shell {
struct CurlApi;
}

namespace vxl::tool_install {

inline constexpr std::string_view kToolUserAgent = "Vextrel/2.0.0";

// Beside the catalogue first, then under the fallback base; joined as they are.
std::array<std::string, 2> asset_download_urls(std::string_view catalogue_url, std::string_view fallback_base,
                                               std::string_view bundle, std::string_view asset);

enum class Schemes { HttpAndHttps, HttpsOnly };

// Applies the client settings to a libcurl handle: the user agent, a 20-second connection
// time-out and no whole-request one, at most 10 redirects, the proxy of the environment,
// verification of certificates and host names on, and the schemes it may speak (also after a
// redirect). The HTTP client's own error text when a setting is refused.
[[nodiscard]] Result<void> tool_http_client(const shell::CurlApi& api, void* curl_handle,
                                            Schemes schemes = Schemes::HttpAndHttps);

// Sets the address of a request, and with it where a redirect may lead: a request that began
// over https never follows one to plain http, whatever the handle's schemes allow.
[[nodiscard]] Result<void> set_request_url(const shell::CurlApi& api, void* curl_handle, const std::string& url,
                                           Schemes schemes);

}  // namespace vxl::tool_install
