#pragma once
// Path questions the converter's file commands share: names and parents as the given text has
// them, component-wise comparison, canonical forms and the private temporary folder.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxl::conversion_files {

// Converter-owned files lie directly in the temporary folder and carry this prefix.
inline constexpr std::string_view kOwnedPrefix = "stage-temp-";

// The names of a path: empty and "." components dropped, so "/a//b/." equals "/a/b".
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

// realpath(3): links resolved, absolute. The error is the errno value.
std::expected<std::string, int> canonical(const std::string& path);
// The canonical form of the private temporary folder.
std::expected<std::string, int> canonical_temp_dir();

// Inside the private temporary folder (which counts itself), judged on canonical forms; a
// path that does not exist yet is judged by its resolved parent and its final name.
bool is_inside_temp_dir(const std::string& path);

}  // namespace vxl::conversion_files
