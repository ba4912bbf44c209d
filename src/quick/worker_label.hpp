#pragma once
// The labels of the right-click worker windows: `quick`, or `quick-job-` and a UUID.
#include <string_view>

namespace vxl::quick {

inline constexpr std::string_view kQuickLabel = "quick";
inline constexpr std::string_view kJobLabelPrefix = "quick-job-";

bool is_worker_label(std::string_view label);

}  // namespace vxl::quick
