/*
 * Resolves paths with realpath and tells whether one lies in the temporary folder. Both sides are
 * compared in resolved form, because the temporary folder's own path may lead through links.
 */
#include "conversion_files/path_rules.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/path_names.hpp"
#include "platform/temp_dir.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_files {

Result<std::string, int> canonical(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so std::free has to release
  // it.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(errno);
  return std::string(resolved.get());
}

Result<std::string, int> canonical_temp_dir() { return canonical(platform::temp_dir()); }

bool is_inside_temp_dir(const std::string& path) {
  std::optional<std::string> resolved;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (auto c = canonical(path)) resolved = std::move(*c);
  } else if (auto parent = platform::parent_of(path)) {
    // An empty parent stands for the current directory.
    auto base = canonical(parent->empty() ? std::string(".") : std::string(*parent));
    if (base) {
      auto name = platform::file_name(path);
      resolved = name ? platform::join_path(*base, *name) : *base;
    }
  }
  auto temp = canonical_temp_dir();
  // If either side could not be resolved, the answer is no.
  return resolved && temp && platform::path_within(*resolved, *temp);
}

}  // namespace vxl::conversion_files
