#pragma once
// POSIX path helpers as pure text operations (no file system access), for the path component.
#include <string>
#include <string_view>
#include <vector>

namespace vxl::shell::paths {

// Collapses "//", "." and ".." ("/.." stays "/"; a relative path keeps leading ".."); drops a
// trailing "/"; "" becomes ".".
std::string normalize(std::string_view path);
// Joins the non-empty parts with "/", then normalises ("." for nothing).
std::string join(const std::vector<std::string>& parts);
// Resolves right to left until a part is absolute, the rest against `cwd`, then normalises.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
// The parent folder: "/" for "/a" and "/", "." for "a".
std::string dirname(std::string_view path);
// The last component; without `ext` when it ends with it (and is more than it).
std::string basename(std::string_view path, std::string_view ext = {});
// The extension without the dot ("gz" for "a.tar.gz"); "" when none (".bashrc" has none).
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

// A BCP-47 tag from a POSIX locale name ("de_AT.UTF-8@euro" → "de-AT"); "" for "C", "POSIX"
// or nothing.
std::string locale_tag(std::string_view posix_locale);

}  // namespace vxl::shell::paths
