#include "conversion_files/file_access_link.hpp"

namespace vxl::conversion_files {

FileScopeLink link_file_access(shell::FileAccess& access) {
  FileScopeLink link;
  link.allows = [&access](std::string_view label, std::string_view key, const std::string& path) {
    return access.check(label, key, path).has_value();
  };
  link.allow_file = [&access](const std::string& path) { (void)access.allow_path(path, false); };
  return link;
}

void install_file_access(shell::Shell& shell) {
  shell.states().manage<FileScopeLink>(link_file_access(shell.state<shell::FileAccess>()));
}

}  // namespace vxl::conversion_files
