/*
 * Looks up the managed FileScopeLink on each call and forwards to it. Without a link, or with an
 * empty callback, a question is answered no and a grant does nothing.
 */
#include "conversion_files/file_scope_link.hpp"

namespace vxl::conversion_files {

bool scope_allows(shell::App& app, std::string_view label, std::string_view key, const std::string& path) {
  if (!app.states().has<FileScopeLink>()) return false;
  const auto& link = app.state<FileScopeLink>();
  return link.allows && link.allows(label, key, path);
}

void scope_allow_file(shell::App& app, const std::string& path) {
  if (!app.states().has<FileScopeLink>()) return;
  const auto& link = app.state<FileScopeLink>();
  if (link.allow_file) link.allow_file(path);
}

}  // namespace vxl::conversion_files
