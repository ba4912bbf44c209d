#pragma once
// The converter's fresh file names are the platform layer's.
#include "platform/random_names.hpp"

namespace vxl::conversion_files {

using platform::random_alnum;
using platform::random_uuid;

}  // namespace vxl::conversion_files
