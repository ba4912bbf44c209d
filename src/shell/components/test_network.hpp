#pragma once
// The test hook VXL_TEST_NET=<file>: a JSON object that overrides parts of the built-in network
// configuration, so that end-to-end runs talk to a loopback server of their own. Only a
// test-hooks build reads it; elsewhere, or when the variable is unset or the file is not a
// JSON object, there is no overlay and the built-in values stand.
//
// Keys (each optional, each a string): "toolsManifestUrl", "toolsFallbackBaseUrl",
// "toolsPublicKey", "updateEndpoint", "updatePublicKey", "caBundle" (a PEM file of
// certificate authorities to trust in place of the system's).
#include <optional>
#include <string>
#include <string_view>

namespace vxl::shell {

struct CurlApi;

// The overlay's text value for `key`, when the hook is active and the key holds a string.
std::optional<std::string> test_network_value(std::string_view key);

// Points a libcurl handle at the overlay's "caBundle", when there is one; nothing otherwise.
void apply_test_ca_bundle(const CurlApi& api, void* curl_handle);

}  // namespace vxl::shell
