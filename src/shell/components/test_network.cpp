/*
 * Looks up network settings in a JSON file named by the environment. The first lookup loads the
 * file and later ones share that object; without test hooks each lookup yields nothing, so curl
 * handles stay as they are.
 */
#include "shell/components/test_network.hpp"

#include <cstdlib>
#include <fstream>

#include "shell/components/curl_library.hpp"
#include "shell/json.hpp"

namespace vxl::shell {

namespace {

#if VXL_TEST_HOOKS
// Read once: the variable belongs to the process's start.
const Json& overlay() {
  static const Json value = [] {
    const char* path = std::getenv("VXL_TEST_NET");
    if (!path || !*path) return Json::object();
    std::ifstream in(path, std::ios::binary);
    // With exceptions off, a file that can't be opened or parsed gives a discarded value, which is
    // not an object and so becomes an empty overlay.
    auto parsed = Json::parse(in, nullptr, /*allow_exceptions=*/false);
    return parsed.is_object() ? parsed : Json::object();
  }();
  return value;
}
#endif

}  // namespace

std::optional<std::string> test_network_value(std::string_view key) {
#if VXL_TEST_HOOKS
  const auto& values = overlay();
  auto found = values.find(key);
  if (found != values.end() && found->is_string()) return found->get<std::string>();
#else
  (void)key;
#endif
  return std::nullopt;
}

void apply_test_ca_bundle(const CurlApi& api, void* curl_handle) {
  // libcurl copies string options, so the text need not outlive this call.
  if (auto bundle = test_network_value("caBundle")) api.easy_setopt(curl_handle, CURLOPT_CAINFO, bundle->c_str());
}

}  // namespace vxl::shell
