/*
 * Decides from an entry's header alone whether it may be unpacked and where it goes. The path is
 * split into names first, and the checks on links then work on those names, so a link is judged by
 * its real depth below the top folder. The resulting plan carries the split names, which spares
 * the writer from parsing the raw path again.
 */
#include "tool_install/archive_entries.hpp"

#include <fmt/format.h>
#include "platform/result.hpp"

namespace vxl::tool_install {

// The character set is given with its length, 3, because a plain literal would end at the NUL and
// let that character through.
bool is_plain_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<std::vector<std::string>> tool_entry_components(std::string_view path, std::string_view install_name) {
  auto unexpected = [&] {
    return std::unexpected(fmt::format("Unexpected entry {} in the {} archive", path, install_name));
  };
  if (path.empty() || is_path_separator(path[0]) || path.find('\0') != std::string_view::npos) return unexpected();
  std::vector<std::string> out;
  std::size_t start = 0;
  bool first = true;
  // The end of the path counts as a start too, so a trailing separator yields one last empty
  // piece, which is dropped. With the install name "tool", "tool\bin//x/" gives tool, bin, x.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_path_separator(path[end])) ++end;
    std::string_view piece = path.substr(start, end - start);
    if (first) {
      // The first piece is the top folder itself: exactly the install folder name.
      if (piece != install_name) return unexpected();
      out.emplace_back(piece);
      first = false;
    } else if (piece == "..") {
      return unexpected();
    } else if (!piece.empty() && piece != ".") {
      out.emplace_back(piece);
    }
    if (end >= path.size()) break;
    start = end + 1;
  }
  return out;
}

bool symlink_stays_inside(const std::vector<std::string>& components, std::string_view target) {
  // With fewer than two components the link would take the place of the top folder itself.
  if (components.size() < 2 || target.empty() || target[0] == '/') return false;
  if (target.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return false;
  // The link's own folder, as names below the staging folder; it must stay at least the top.
  std::size_t depth = components.size() - 1;
  // For a link at tool/bin/x the depth starts at 2: "../lib/y" goes down to 1 and passes,
  // "../../y" is refused at its second step. Climbing ends at the first plain name, because that
  // name may itself be a link and a ".." behind it would count from wherever the link leads.
  bool climbing = true;
  // Lets through the one empty piece that a trailing slash leaves, as in "lib/".
  bool named = false;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view piece = target.substr(start, end - start);
    if (piece == "..") {
      if (!climbing) return false;
      if (depth <= 1) return false;
      --depth;
    } else if (piece.empty() || piece == ".") {
      // "a//b" and "./a" are what a plain name would be with noise; refusing them keeps the
      // rule simple to read: ".." only in front, plain names after.
      if (!(piece.empty() && end == target.size() && named)) return false;
    } else {
      climbing = false;
      named = true;
    }
    if (end >= target.size()) break;
    start = end + 1;
  }
  // A target of ".." pieces alone passes as well, since the depth never drops below 1: from
  // tool/bin/x, ".." is the top folder.
  return named || depth >= 1;
}

Result<EntryPlan> plan_tool_entry(const EntryHeader& entry, std::string_view install_name) {
  EntryPlan plan;
  auto components = VXL_TRY(tool_entry_components(entry.path, install_name));
  plan.components = std::move(components);
  auto refused = [&] { return std::unexpected(fmt::format("Refused to unpack {}", entry.path)); };
  switch (entry.kind) {
    case EntryKind::Folder:
    case EntryKind::File: break;
    case EntryKind::Symlink:
      if (!symlink_stays_inside(plan.components, entry.link)) return refused();
      break;
    case EntryKind::Hardlink: {
      // A hard link names another entry by its archive path, not relative to its own folder, so
      // the text is split by the same rules as an entry path. Neither end may be the top folder
      // itself.
      auto named = tool_entry_components(entry.link, install_name);
      if (!named || named->size() < 2 || plan.components.size() < 2) return refused();
      plan.link_components = std::move(*named);
      break;
    }
    case EntryKind::Other: return refused();
  }
  return plan;
}

}  // namespace vxl::tool_install
