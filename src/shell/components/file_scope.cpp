#include "shell/components/file_scope.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/path_names.hpp"
#include "platform/temp_dir.hpp"
#include "shell/path_limits.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

std::optional<std::string> real(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string append(std::string base, std::string_view name) {
  if (base.empty() || base.back() != '/') base += '/';
  base += name;
  return base;
}

std::optional<std::string> resolve(const std::vector<std::string>& parts) {
  // The longest prefix that exists is resolved by the system; the rest does not exist yet.
  // The system walks a path part by part and fails at the first one that is missing, the same
  // way for every longer prefix: whether a prefix resolves changes once along the path, so a
  // binary search finds the longest one in a logarithmic number of calls.
  std::string joined;
  std::vector<std::size_t> ends{0};
  for (const auto& part : parts) {
    joined = append(std::move(joined), part);
    ends.push_back(joined.size());
  }
  auto prefix = [&](std::size_t n) { return n == 0 ? std::string("/") : joined.substr(0, ends[n]); };
  std::size_t n = parts.size();
  errno = 0;
  std::optional<std::string> base = real(prefix(n));
  if (!base) {
    if (errno != ENOENT) return std::nullopt;
    std::size_t found = 0, missing = n;  // "/" always resolves; the whole path does not
    base = "/";
    while (missing - found > 1) {
      std::size_t mid = found + (missing - found) / 2;
      errno = 0;
      if (auto r = real(prefix(mid))) {
        found = mid;
        base = std::move(r);
      } else if (errno == ENOENT) {
        missing = mid;
      } else {
        return std::nullopt;
      }
    }
    n = found;
  }
  if (n == parts.size()) return base;
  for (std::size_t i = n; i < parts.size(); ++i)
    if (parts[i] == "..") return std::nullopt;
  // The first missing part may still be an entry: a link whose target is missing. Writing
  // through it would create a file wherever it points.
  struct stat st {};
  if (::lstat(append(*base, parts[n]).c_str(), &st) == 0) return std::nullopt;
  for (std::size_t i = n; i < parts.size(); ++i) base = append(std::move(*base), parts[i]);
  return base;
}

std::string temp_root() {
  auto temp = platform::temp_dir();
  return real(temp).value_or(temp);
}

}  // namespace

std::optional<std::string> canonical_path(std::string_view path, FinalLink final_link) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  if (!check_path_length(path)) return std::nullopt;
  // The path is absolute, so its first component is the root.
  auto components = platform::path_components(path);
  std::vector<std::string> parts(components.begin() + 1, components.end());
  if (final_link == FinalLink::Keep && !parts.empty() && parts.back() != "..") {
    auto last = std::move(parts.back());
    parts.pop_back();
    auto parent = resolve(parts);
    if (!parent) return std::nullopt;
    return append(std::move(*parent), last);
  }
  return resolve(parts);
}

bool RuntimeScope::allow(std::string_view path, bool recursive) {
  auto canonical = canonical_path(path);
  if (!canonical) return false;
  std::lock_guard lock(m_mutex);
  for (auto& entry : m_entries) {
    if (entry.path == *canonical) {
      entry.recursive = entry.recursive || recursive;
      return true;
    }
  }
  m_entries.push_back({std::move(*canonical), recursive});
  return true;
}

bool RuntimeScope::allows(std::string_view path) const {
  std::lock_guard lock(m_mutex);
  for (const auto& entry : m_entries) {
    if (path == entry.path) return true;
    std::string_view base = entry.path;
    if (base == "/") base = "";
    if (path.size() <= base.size() + 1 || !path.starts_with(base) || path[base.size()] != '/') continue;
    if (entry.recursive) return true;
    // Not recursive: direct children only.
    if (path.find('/', base.size() + 1) == std::string_view::npos) return true;
  }
  return false;
}

bool fs_scope_entry_matches(const Json& entry, std::string_view canonical, std::string_view temp_dir) {
  const Json* pattern = &entry;
  if (entry.is_object()) {
    auto it = entry.find("path");
    if (it == entry.end()) return false;
    pattern = &*it;
  }
  if (!pattern->is_string()) return false;
  auto glob = pattern->get<std::string>();
  constexpr std::string_view kTemp = "$TEMP";
  if (glob.starts_with(kTemp) && (glob.size() == kTemp.size() || glob[kTemp.size()] == '/'))
    glob = std::string(temp_dir) + glob.substr(kTemp.size());
  return path_matches(glob, canonical);
}

bool FileAccess::allow_handed_over(std::string_view path) {
  struct stat st {};
  bool folder = ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return m_runtime.allow(path, folder);
}

bool FileAccess::runtime_allows(std::string_view path) const {
  auto canonical = canonical_path(path);
  return canonical && m_runtime.allows(*canonical);
}

Result<std::string, ScopeFailure> FileAccess::check(std::string_view label, std::string_view key, std::string_view path,
                                                    FinalLink final_link) const {
  if (auto length = check_path_length(path); !length) return std::unexpected(ScopeFailure{400, length.error()});
  auto forbidden = [&] { return std::unexpected(ScopeFailure{403, fmt::format("forbidden path: {}", path)}); };
  auto canonical = canonical_path(path, final_link);
  if (!canonical) return forbidden();
  auto scope = m_grants.scope_for(label, key);
  auto temp = temp_root();
  for (const auto& entry : scope.deny)
    if (fs_scope_entry_matches(entry, *canonical, temp)) return forbidden();
  if (m_runtime.allows(*canonical)) return *canonical;
  for (const auto& entry : scope.allow)
    if (fs_scope_entry_matches(entry, *canonical, temp)) return *canonical;
  return forbidden();
}

}  // namespace vxl::shell
