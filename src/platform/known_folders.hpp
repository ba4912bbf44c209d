#pragma once
// Where the program keeps and finds things on this system.
#include <optional>
#include <string>

namespace vxl::platform {

inline constexpr const char* kIdentifier = "co.vextrel.converter";

// $HOME, else the password database; none when neither knows.
std::optional<std::string> home_dir();
// $XDG_DATA_HOME/co.vextrel.converter (default ~/.local/share/co.vextrel.converter); not created.
std::string app_data_dir();
// The XDG documents folder, else the home folder.
std::optional<std::string> documents_dir();
// $XDG_RUNTIME_DIR/co.vextrel.converter when the variable is set, else the private
// temporary folder; not created.
std::string runtime_dir();

}  // namespace vxl::platform
