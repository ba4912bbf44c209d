// libFuzzer target: the archive entry rules. The first byte picks the entry's kind, the rest is
// its path and, after a NUL, its link. Whatever they hold, an accepted entry lies below the
// tool's top folder in plain names, and an accepted symbolic link resolves inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tool_install/archive_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vxl::tool_install;
  if (size == 0) return 0;
  auto kind = static_cast<EntryKind>(data[0] % 5);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  auto split = rest.find('\0');
  std::string_view path = rest.substr(0, split);
  std::string_view link = split == std::string_view::npos ? std::string_view{} : rest.substr(split + 1);
  auto plan = plan_tool_entry({.path = path, .kind = kind, .link = link}, "ffmpeg");
  if (!plan) return 0;
  if (kind == EntryKind::Other || plan->components.empty() || plan->components[0] != "ffmpeg") std::abort();
  for (const auto& name : plan->components) {
    if (!is_plain_folder_name(name)) std::abort();
  }
  if (kind == EntryKind::Symlink) {
    // Resolve the target lexically from the link's folder: it must never leave the top folder.
    auto depth = static_cast<long>(plan->components.size()) - 1;
    std::size_t start = 0;
    while (start <= link.size()) {
      auto end = link.find('/', start);
      if (end == std::string_view::npos) end = link.size();
      auto piece = link.substr(start, end - start);
      if (piece == "..")
        --depth;
      else if (!piece.empty() && piece != ".")
        ++depth;
      if (depth < 1 || link.starts_with('/')) std::abort();
      if (end >= link.size()) break;
      start = end + 1;
    }
  }
  return 0;
}
