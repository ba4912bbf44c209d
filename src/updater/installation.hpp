#pragma once
// Installing the offer that the last check found: download with progress and signature check
// (or a package verified earlier), the busy checks, the conversion guard, the install step on
// the pool, then the restart.
#include <expected>
#include <string>

#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl::shell {
class App;
}

namespace vxl::updater {

inline constexpr const char* kConverterBusyText = "Finish converting and save your result before updating.";

// Null, or one sentence; on success the application restarts instead of answering.
[[nodiscard]] Result<Json> install_update(shell::App& app, std::string_view label);

}  // namespace vxl::updater
