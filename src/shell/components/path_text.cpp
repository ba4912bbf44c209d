/*
 * Works on path text alone, so symbolic links and missing files play no part. join and resolve
 * first build one long string and leave the tidying to normalize; dirname, basename and extname
 * cut their argument without normalising it, so ".." stays an ordinary name to them.
 * platform::path_components and platform::name_extension do the splitting.
 */
#include "shell/components/path_text.hpp"

#include "platform/path_names.hpp"

namespace vxl::shell::paths {

namespace {

// A lone "/" survives, so "///" becomes "/" and the root never turns into an empty path.
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

// Uses `parts` as a stack on which ".." removes the last name. "/a/../../b" gives "/b", since the
// second ".." has nothing left to remove, while "a/../../b" gives "../b".
std::string normalize(std::string_view path) {
  bool absolute = is_absolute(path);
  std::vector<std::string_view> parts;
  for (auto part : platform::path_components(path)) {
    // The root is not kept as a part; `absolute` puts it back in front of the result.
    if (part == "/") continue;
    if (part == "..") {
      // A ".." that was kept must not be removed by the next one, or "../.." would shrink to ".".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

// A later part starting with "/" does not start over, unlike in resolve: "/a" and "/b" give
// "/a/b".
std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

// For "/a", "/c", "d" the loop takes "d", then "/c/d", and stops there without looking at "/a".
// With `cwd` "/w", "a" and "../b" build "/w/a/../b", which becomes "/w/b".
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    out = out.empty() ? *it : *it + "/" + out;
    if (is_absolute(*it)) return normalize(out);
  }
  return normalize(out.empty() ? std::string(cwd) : std::string(cwd) + "/" + out);
}

std::string dirname(std::string_view path) {
  path = strip_trailing_slashes(path);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Removes doubled slashes before the last name: "/a//b/" is first cut to "/a/" and then to "/a".
  // An empty rest means that the parent is the root.
  auto parent = strip_trailing_slashes(path.substr(0, slash));
  if (parent.empty()) return "/";
  return std::string(parent);
}

std::string basename(std::string_view path, std::string_view ext) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "";
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The size test is strict, so a file named ".txt" keeps its name when `ext` is ".txt".
  if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.remove_suffix(ext.size());
  return std::string(name);
}

// Looks at the last name only, so a dot in a folder name, as in "/a.b/c", gives no extension.
std::string extname(std::string_view path) {
  auto name = basename(path);
  return std::string(platform::name_extension(name).value_or(""));
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string locale_tag(std::string_view posix_locale) {
  // The codeset and modifier go first, so that "C.UTF-8" is recognised as "C" too.
  auto name = posix_locale.substr(0, posix_locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "";
  std::string out(name);
  for (auto& c : out)
    if (c == '_') c = '-';
  return out;
}

}  // namespace vxl::shell::paths
