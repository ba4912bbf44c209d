#include "config/builtin_config.hpp"
#include "shell/components/test_network.hpp"
#include "tool_install/catalogue.hpp"

namespace vxl::tool_install {

BundleConfig builtin_bundle_config() {
  // The text is checked by the configuration's own test; a build whose text does not read is
  // defective, so there is no error path at run time.
  auto read = read_bundle_config(config::tools_bundle_json());
  BundleConfig config = read ? *read : BundleConfig{};
  // End-to-end runs point the catalogue at a loopback server of their own.
  if (auto url = shell::test_network_value("toolsManifestUrl")) config.manifest_url = *url;
  if (auto base = shell::test_network_value("toolsFallbackBaseUrl")) config.fallback_base_url = *base;
  if (auto key = shell::test_network_value("toolsPublicKey")) config.public_key = *key;
  return config;
}

}  // namespace vxl::tool_install
