#pragma once
// Which files a window may touch. Every path is made canonical first (links resolved, no
// "." or ".."), so that neither ".." nor a link inside an allowed folder leads out of it;
// only then is it matched against the window's scopes and the process-wide run-time scope.
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/grants.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

enum class FinalLink {
  Follow,  // the path names what a final link points to (read, write, stat, read_dir)
  Keep,    // the path names the final entry itself (lstat, remove, rename, exists)
};

// The canonical form of an absolute path. Parts that do not exist yet are kept as written,
// but must not contain ".." and must not pass through a dangling link. Answers none for a
// relative path or one that cannot be made canonical that way.
std::optional<std::string> canonical_path(std::string_view path, FinalLink final_link = FinalLink::Follow);

// Files and folder trees the user handed over (dropped, picked in a dialog) and what the
// program's commands allow. Thread-safe; it only grows.
class RuntimeScope {
 public:
  // A file, or a folder with its direct children; `recursive`: a folder and everything
  // below it. Answers false when the path cannot be made canonical.
  [[nodiscard]] bool allow(std::string_view path, bool recursive);
  // `path` must be canonical.
  bool allows(std::string_view path) const;

 private:
  struct Entry {
    std::string path;
    bool recursive;
  };
  mutable std::mutex m_mutex;
  std::vector<Entry> m_entries;
};

struct ScopeFailure {
  int status;  // 400 for a malformed path, 403 outside every scope
  std::string message;
};

// File access as the components check it.
class FileAccess {
 public:
  explicit FileAccess(const Grants& grants) : m_grants(grants) {}

  // Adds a path the user handed over or a command allows (see RuntimeScope::allow).
  [[nodiscard]] bool allow_path(std::string_view path, bool recursive) { return m_runtime.allow(path, recursive); }
  // A path the user handed over (dropped on a window, picked in a dialog): a folder with
  // everything below it, a file by itself.
  [[nodiscard]] bool allow_handed_over(std::string_view path);
  // True when the canonical form of `path` lies in the run-time scope (for commands that
  // check a destination themselves).
  bool runtime_allows(std::string_view path) const;

  // The canonical path when the window may use it for the operation `key`
  // ("plugin:fs|read_file"); otherwise "forbidden path: <path>".
  [[nodiscard]] Result<std::string, ScopeFailure> check(std::string_view label, std::string_view key,
                                                        std::string_view path,
                                                        FinalLink final_link = FinalLink::Follow) const;

 private:
  const Grants& m_grants;
  RuntimeScope m_runtime;
};

// Whether a canonical path is matched by one entry of a file-access scope: a path glob as
// text or {"path": glob}, "$TEMP" standing for the private temporary folder.
bool fs_scope_entry_matches(const Json& entry, std::string_view canonical, std::string_view temp_dir);

}  // namespace vxl::shell
