#pragma once
// The files that pages may load through vxl-asset://localhost/<percent-encoded path>: a
// process-wide set of files and folder trees that the program's commands allow at run time.
// Empty at start.
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vxl::shell {

class AssetScope {
 public:
  // `path` must be canonical (absolute, no links, no `.` or `..`).
  void allow(std::string path, bool recursive);
  bool contains(std::string_view canonical_path) const;

 private:
  mutable std::mutex m_mutex;
  std::set<std::string, std::less<>> m_files;
  std::set<std::string, std::less<>> m_trees;
};

}  // namespace vxl::shell
