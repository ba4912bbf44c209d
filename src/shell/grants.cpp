/*
 * Answers which operations a window may call and with which allow and deny items. Grants::parse
 * flattens the JSON grant table into entries keyed "plugin:<component>|<operation>", with window
 * groups already expanded to label patterns, and keeps the scopes in separate lists. The queries
 * then scan those lists: allows decides on the call, while scope_for and global_scope collect the
 * items. Scopes are only gathered here, not weighed, so letting a deny win over an allow is left
 * to the caller.
 */
#include "shell/grants.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

// Glob matching over bytes. `star_crosses_slash` decides whether a single `*` may match `/`;
// `**` always may.
bool glob(std::string_view p, std::string_view s, bool star_crosses_slash) {
  // `star_p` and `star_s` remember where to resume after the latest run of stars: the pattern
  // position behind it, and the first byte of `s` it has not yet taken in.
  std::size_t pi = 0, si = 0;
  std::size_t star_p = std::string_view::npos, star_s = 0;
  bool star_deep = false;
  while (si < s.size()) {
    // Tested before the literal comparison, so a `*` in the pattern is always a wildcard, even
    // where the text holds a `*` too.
    if (pi < p.size() && p[pi] == '*') {
      star_deep = star_crosses_slash || (pi + 1 < p.size() && p[pi + 1] == '*');
      while (pi < p.size() && p[pi] == '*') ++pi;
      star_p = pi;
      star_s = si;
      continue;
    }
    if (pi < p.size() && p[pi] == s[si]) {
      ++pi;
      ++si;
      continue;
    }
    if (star_p != std::string_view::npos && (star_deep || s[star_s] != '/')) {
      pi = star_p;
      si = ++star_s;
      continue;
    }
    return false;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The text is used up, so whatever remains of the pattern after trailing stars means no match.
  return pi == p.size();
}

// Accepts "/" and one trailing slash, as in "/a/", but refuses relative paths, "." or ".." parts
// and doubled slashes. This is a test of the text alone: symbolic links are not resolved.
bool is_normal_absolute(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (part == "." || part == "..") return false;
    if (part.empty() && end != path.size()) return false;  // "//" inside the path
    start = end + 1;
  }
  return true;
}

// A missing "allow" or "deny" reads as an empty list. The items are kept as raw JSON, without a
// check of their shape.
Result<Scope> read_scope(const Json& v) {
  Scope scope;
  if (!v.is_object()) return std::unexpected(std::string("a scope must be an object"));
  for (const auto& item : v.value("allow", Json::array())) scope.allow.push_back(item);
  for (const auto& item : v.value("deny", Json::array())) scope.deny.push_back(item);
  return scope;
}

}  // namespace

bool label_matches(std::string_view pattern, std::string_view label) { return glob(pattern, label, true); }

bool url_matches(std::string_view pattern, std::string_view url) { return glob(pattern, url, true); }

bool path_matches(std::string_view pattern, std::string_view path) {
  if (!is_normal_absolute(path)) return false;
  return glob(pattern, path, false);
}

// Yields a whole table or an error, never a partial one. Missing members and wrong types throw
// inside the JSON library, and the catch below turns that into an error.
Result<Grants> Grants::parse(const Json& document) {
  Grants out;
  try {
    const auto& groups = document.at("groups");
    for (const auto& grant : document.at("grants")) {
      std::vector<std::string> windows;
      for (const auto& group : grant.at("windows")) {
        auto name = group.get<std::string>();
        if (!groups.contains(name)) return std::unexpected(fmt::format("unknown window group {}", name));
        for (const auto& pattern : groups.at(name)) windows.push_back(pattern.get<std::string>());
      }
      auto component = grant.at("component").get<std::string>();
      std::optional<std::uint64_t> scope;
      if (grant.contains("scope")) scope = grant.at("scope").get<std::uint64_t>();
      for (const auto& op : grant.at("operations")) {
        auto key = fmt::format("plugin:{}|{}", component, op.get<std::string>());
        // Grants for the same operation share one entry, each keeping its own windows and scope,
        // so a scope given to one window group does not spread to another.
        auto it =
            std::find_if(out.m_entries.begin(), out.m_entries.end(), [&](const Entry& e) { return e.key == key; });
        if (it == out.m_entries.end()) {
          out.m_entries.push_back(Entry{key, {}});
          it = std::prev(out.m_entries.end());
        }
        it->grants.push_back(Grant{windows, scope});
      }
    }
    for (const auto& [id, scope] : document.at("commandScopes").items()) {
      auto read = VXL_TRY(read_scope(scope));
      // The ids are object keys and so arrive as text; one that does not start with a number
      // throws and fails the parse.
      out.m_command_scopes.emplace_back(std::stoull(id), std::move(read));
    }
    for (const auto& [component, scope] : document.at("globalScopes").items()) {
      auto read = VXL_TRY(read_scope(scope));
      out.m_global_scopes.emplace_back(component, std::move(read));
    }
  } catch (const std::exception& error) {
    return std::unexpected(fmt::format("invalid grant table: {}", error.what()));
  }
  return out;
}

// An unknown key or a label that no pattern matches is refused; there are no deny rules at this
// level.
bool Grants::allows(std::string_view label, std::string_view key) const {
  for (const auto& entry : m_entries) {
    if (entry.key != key) continue;
    for (const auto& grant : entry.grants)
      for (const auto& pattern : grant.windows)
        if (label_matches(pattern, label)) return true;
  }
  return false;
}

// Merges the scopes of every grant that matches the label, then adds the component's global scope.
// Items are appended without removing duplicates.
Scope Grants::scope_for(std::string_view label, std::string_view key) const {
  Scope out;
  bool granted = false;
  for (const auto& entry : m_entries) {
    if (entry.key != key) continue;
    for (const auto& grant : entry.grants) {
      bool matches = std::any_of(grant.windows.begin(), grant.windows.end(),
                                 [&](const std::string& p) { return label_matches(p, label); });
      if (!matches) continue;
      granted = true;
      if (!grant.scope) continue;
      for (const auto& [id, scope] : m_command_scopes) {
        if (id != *grant.scope) continue;
        out.allow.insert(out.allow.end(), scope.allow.begin(), scope.allow.end());
        out.deny.insert(out.deny.end(), scope.deny.begin(), scope.deny.end());
      }
    }
  }
  // A window without the grant gets an empty scope, not even the global one. Past this point the
  // key equals a stored entry, so it has the form the slicing below relies on.
  if (!granted) return out;
  // "plugin:<component>|<operation>"
  auto component = key.substr(7, key.find('|') - 7);
  for (const auto& [name, scope] : m_global_scopes) {
    if (name != component) continue;
    out.allow.insert(out.allow.end(), scope.allow.begin(), scope.allow.end());
    out.deny.insert(out.deny.end(), scope.deny.begin(), scope.deny.end());
  }
  return out;
}

// Takes no label, so it says nothing about whether a window holds a grant for this component.
Scope Grants::global_scope(std::string_view component) const {
  Scope out;
  for (const auto& [name, scope] : m_global_scopes) {
    if (name != component) continue;
    out.allow.insert(out.allow.end(), scope.allow.begin(), scope.allow.end());
    out.deny.insert(out.deny.end(), scope.deny.begin(), scope.deny.end());
  }
  return out;
}

// The set makes the answer sorted, independent of the order of the grant table.
std::vector<std::string> Grants::granted_keys(std::string_view label) const {
  std::set<std::string> keys;
  for (const auto& entry : m_entries)
    if (allows(label, entry.key)) keys.insert(entry.key);
  return {keys.begin(), keys.end()};
}

}  // namespace vxl::shell
