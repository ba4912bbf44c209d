/*
 * Fills the link's two callbacks with calls on the shell's FileAccess, and ties the removal of a
 * window's temporary files to the event of its destruction.
 */
#include "conversion_files/file_access_link.hpp"

#include "conversion_files/temp_files.hpp"

namespace vxl::conversion_files {

FileScopeLink link_file_access(shell::FileAccess& access) {
  FileScopeLink link;
  link.allows = [&access](std::string_view label, std::string_view key, const std::string& path) {
    // Only whether check gives a value counts; the value itself is dropped.
    return access.check(label, key, path).has_value();
  };
  link.allow_file = [&access](const std::string& path) {
    (void)access.allow_path(path, false);  // a refusal shows when the file is opened
  };
  return link;
}

void install(shell::Shell& shell) {
  shell.states().manage<FileScopeLink>(link_file_access(shell.state<shell::FileAccess>()));
  shell.add_window_event_hook([](shell::App&, const shell::WindowEvent& event) {
    if (event.kind == shell::WindowEventKind::Destroyed) remove_window_temp_files(event.label);
  });
}

}  // namespace vxl::conversion_files
