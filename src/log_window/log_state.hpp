#pragma once
// The log window mirror's state record: the main window's whole log text as last published;
// the revision only grows.
#include <cstdint>
#include <string>

#include "shell/locked.hpp"

namespace vxl::log_window {

struct LogData {
  std::string text;
  std::uint64_t revision = 0;
};

struct LogState {
  shell::Locked<LogData> lock;
};

}  // namespace vxl::log_window
