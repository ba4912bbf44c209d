#pragma once
// How the converter's file commands reach the shell's file-access scope: through this managed
// record, so the commands do not tie the program to the components library. Start-up manages
// one (link_file_access in file_access_link.hpp) once the components are registered; without
// it only the temporary folder's own rules admit a path.
#include <functional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace vxl::conversion_files {

struct FileScopeLink {
  // Whether the window may use `path` for the file-access operation `key`.
  std::function<bool(std::string_view label, std::string_view key, const std::string& path)> allows;
  // Adds one file to the run-time scope.
  std::function<void(const std::string& path)> allow_file;
};

bool scope_allows(shell::App& app, std::string_view label, std::string_view key, const std::string& path);
void scope_allow_file(shell::App& app, const std::string& path);

}  // namespace vxl::conversion_files
