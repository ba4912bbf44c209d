#pragma once
// The tool installation's state record. Detection caches, the catalogue and the install queue
// come with the tool installer; until then the record holds what the rest of the program
// already reads of it.
#include <atomic>

namespace vxl::tool_install {

struct ToolState {
  std::atomic<bool> install_running{false};  // the install queue's running flag
  std::atomic<bool> cancel{false};           // asks a running install to stop
};

}  // namespace vxl::tool_install
