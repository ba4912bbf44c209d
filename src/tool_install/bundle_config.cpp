#include "config/builtin_config.hpp"
#include "tool_install/catalogue.hpp"

namespace vxl::tool_install {

BundleConfig builtin_bundle_config() {
  // The text is checked by the configuration's own test; a build whose text does not read is
  // defective, so there is no error path at run time.
  auto config = read_bundle_config(config::tools_bundle_json());
  return config ? *config : BundleConfig{};
}

}  // namespace vxl::tool_install
