/*
 * Answers from two sets under one mutex: exact files first, then a scan of the trees, each of
 * which covers its folder and everything beneath.
 */
#include "shell/asset_scope.hpp"

namespace vxl::shell {

void AssetScope::allow(std::string path, bool recursive) {
  std::lock_guard lock(m_mutex);
  if (recursive) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    m_trees.insert(std::move(path));
  } else {
    m_files.insert(std::move(path));
  }
}

bool AssetScope::contains(std::string_view path) const {
  std::lock_guard lock(m_mutex);
  if (m_files.contains(path)) return true;
  for (const auto& tree : m_trees) {
    if (path == tree) return true;
    // The slash test keeps the tree `/a/b` from matching `/a/bc`; the root already ends in a slash
    // and needs none.
    if (path.size() > tree.size() && path.starts_with(tree) && (tree == "/" || path[tree.size()] == '/')) return true;
  }
  return false;
}

}  // namespace vxl::shell
