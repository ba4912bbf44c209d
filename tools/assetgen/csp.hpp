#pragma once
// Content-security hashes of the front end's scripts.
#include <string>
#include <string_view>

namespace vxl::assetgen {

// Whether the key names a script that gets a hash (".js" or ".mjs").
bool is_script(std::string_view key);

// "'sha256-<padded Base64>'" of the script with every CR LF turned into LF first, the form
// a web view hashes after its own line-break normalisation.
std::string csp_hash(std::string_view script);

}  // namespace vxl::assetgen
