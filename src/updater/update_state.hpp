#pragma once
// The updater's state record. The update record and its lock come with the updater; until
// then the record holds the converter's busy flag.
#include <atomic>

namespace vxl::updater {

struct UpdateState {
  std::atomic<bool> converter_busy{false};
};

}  // namespace vxl::updater
