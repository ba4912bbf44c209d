#pragma once
// One JSON type for the whole program. Ordered, because several records that cross the
// bridge fix the order of their fields (`revision` before `data`, `context` before `kind`).
#include <nlohmann/json.hpp>

namespace vxl {
using Json = nlohmann::ordered_json;
}
