/*
 * Takes paths apart as text in two ways: comparisons split them into components, while names and
 * parents are cut out after trailing slashes are trimmed. The views returned point into the
 * caller's text or at a literal, so that text must outlive them. A ".." is kept as an ordinary
 * component and is not resolved.
 */
#include "platform/path_names.hpp"

namespace vxl::platform {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  // The root is a component of its own, which keeps "/a" and "a" different.
  if (path.starts_with('/')) out.emplace_back("/");
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(part);
    // After the last part this passes path.size() and ends the loop; a trailing slash costs one
    // more turn with an empty part, which is dropped.
    start = end + 1;
  }
  return out;
}

bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

// Whole components are compared, so "/ab" is not within "/a" although the text begins the same.
bool path_within(std::string_view path, std::string_view root) {
  auto p = path_components(path);
  auto r = path_components(root);
  if (r.size() > p.size()) return false;
  for (std::size_t i = 0; i < r.size(); ++i)
    if (p[i] != r[i]) return false;
  return true;
}

namespace {

// A lone "/" is kept. Endings are peeled in turn: "a//./" becomes "a//.", then "a/", then "a".
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "a/." names "a" as well.
  while (path.size() > 2 && path.ends_with("/.")) {
    path.remove_suffix(2);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  }
  return path;
}

}  // namespace

std::optional<std::string_view> file_name(std::string_view path) {
  path = strip_trailing_slashes(path);
  if (path.empty() || path == "/" || path == ".") return std::nullopt;
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::nullopt;
  return name;
}

std::optional<std::string_view> parent_of(std::string_view path) {
  path = strip_trailing_slashes(path);
  if (path.empty() || path == "/") return std::nullopt;
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string_view{};
  auto parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  // An empty rest means the slash found was the leading one: "/a" is cut to "" and must answer
  // "/", because "" stands for the current folder.
  return parent.empty() ? std::string_view("/") : parent;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// "a.tar.gz" gives "gz", and "a." gives an empty extension rather than none.
std::optional<std::string_view> name_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string_view> file_extension(std::string_view path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  return name_extension(*name);
}

}  // namespace vxl::platform
