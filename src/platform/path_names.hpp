#pragma once
// POSIX paths as text, with no file system access: their names, parents, extensions and
// joins, and comparison component by component. Only "/" separates; empty and "."
// components are dropped, so "/a//b/." names the same place as "/a/b".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxl::platform {

std::vector<std::string_view> path_components(std::string_view path);
bool same_path(std::string_view a, std::string_view b);
// Whether `path` is `root` or lies below it, compared component by component.
bool path_within(std::string_view path, std::string_view root);

// The last name of the path; none for "/", "" or a path ending in "..".
std::optional<std::string_view> file_name(std::string_view path);
// The folder part as it stands in the path: "/a//b" for "/a//b/c"; "" for a bare name (the
// current folder); none for "/" or "".
std::optional<std::string_view> parent_of(std::string_view path);
// `folder` joined with `name`; a bare name stays bare for the empty folder.
std::string join_path(std::string_view folder, std::string_view name);

// The extension of a file name: the text after its last "."; none when it has no dot or its
// only dot is its first character (".bashrc").
std::optional<std::string_view> name_extension(std::string_view name);
// The extension of the path's last name (none where file_name has none).
std::optional<std::string_view> file_extension(std::string_view path);

}  // namespace vxl::platform
