/*
 * Accepts the exact label `quick`, or the job prefix followed by text that parses as a UUID.
 */
#include "quick/worker_label.hpp"

#include "platform/uuid_text.hpp"

namespace vxl::quick {

bool is_worker_label(std::string_view label) {
  if (label == kQuickLabel) return true;
  return label.starts_with(kJobLabelPrefix) && platform::parses_as_uuid(label.substr(kJobLabelPrefix.size()));
}

}  // namespace vxl::quick
