#pragma once
// The rules an archive entry must pass before anything of it is written. Entries are data,
// never trusted paths: each one is taken apart into plain names below the tool's one top
// folder, and a link is kept only when it cannot lead out of that folder. Pure functions, so
// the rules can be tested (and fuzzed) apart from any archive or file system.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>
#include "platform/result.hpp"

namespace vxl::tool_install {

enum class EntryKind { Folder, File, Symlink, Hardlink, Other };

struct EntryHeader {
  std::string_view path;
  EntryKind kind = EntryKind::File;
  std::string_view link;  // symlink target, or the archive path a hard link names
};

struct EntryPlan {
  std::vector<std::string> components;       // where it goes, below the staging folder
  std::vector<std::string> link_components;  // hard link: the earlier entry it names
};

// Both "/" and "\" separate the pieces of an archive or manifest path.
inline bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// A name that can be one folder: not empty, not "." or "..", no "/" or "\", no NUL.
bool is_plain_folder_name(std::string_view name);

// "/" and "\" both separate; repeated separators, a trailing one and inner "." pieces are
// dropped. Fails when the first piece is not `install_name` byte for byte, or when any piece is
// not a plain name (a root, a leading ".", any "..").
[[nodiscard]] Result<std::vector<std::string>> tool_entry_components(std::string_view path,
                                                                     std::string_view install_name);

// Whether a symbolic link at `components` with `target` stays inside the top folder. The
// target must be relative, hold only leading ".." pieces followed by plain names, never climb
// above the top folder, and use "/" alone. A link made of such targets resolves inside
// the tree whatever other in-tree links it passes through, since every link's own folder is a
// real folder (nothing is ever written through a link).
bool symlink_stays_inside(const std::vector<std::string>& components, std::string_view target);

// Every rule of one entry. Refusals: "Unexpected entry {} in the {} archive" for a path outside
// the rules, "Refused to unpack {}" for a link that could leave the tree or an entry kind that
// is never unpacked (devices, FIFOs, sockets).
[[nodiscard]] Result<EntryPlan> plan_tool_entry(const EntryHeader& entry, std::string_view install_name);

}  // namespace vxl::tool_install
