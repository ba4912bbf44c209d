#pragma once
// What each window may call of the shell's own components ("plugin:<component>|<operation>")
// and with which scopes. The table is resolved once from the built-in configuration.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

struct Scope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

class Grants {
 public:
  // Reads the grant document of config/ (see config/grants.json for its shape).
  [[nodiscard]] static Result<Grants> parse(const Json& document);

  // True when a grant of the operation key matches the window label.
  bool allows(std::string_view label, std::string_view key) const;
  // The allow and deny lists of every matching grant's command scope, followed by the
  // component's global scope. Empty when nothing is granted.
  Scope scope_for(std::string_view label, std::string_view key) const;
  // A component's global scope as configured, whatever the window ("opener": the addresses
  // `shell|open` follows too, although its own grant carries no scope).
  Scope global_scope(std::string_view component) const;
  // Every operation key granted to the label, sorted (tests and diagnostics).
  std::vector<std::string> granted_keys(std::string_view label) const;

 private:
  struct Grant {
    std::vector<std::string> windows;  // label globs
    std::optional<std::uint64_t> scope;
  };
  struct Entry {
    std::string key;
    std::vector<Grant> grants;
  };
  std::vector<Entry> m_entries;
  std::vector<std::pair<std::uint64_t, Scope>> m_command_scopes;
  std::vector<std::pair<std::string, Scope>> m_global_scopes;
};

// Label globs: `*` stands for any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);
// Path globs: `*` matches within one path component, `**` across any depth. The path must be
// absolute and normalised (no `.` or `..` components); anything else never matches.
bool path_matches(std::string_view pattern, std::string_view path);
// URL globs: `*` and `**` match any run of characters.
bool url_matches(std::string_view pattern, std::string_view url);

}  // namespace vxl::shell
