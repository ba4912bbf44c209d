/*
 * Turns each argument into a candidate path and stats it, stopping at the first that exists but is
 * neither a regular file nor a folder.
 */
#include "platform/source_files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <string_view>
#include "platform/result.hpp"

namespace vxl::platform {

namespace {

bool names_special_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// The path an argument names, if it looks like one.
std::optional<std::string> path_in(std::string_view arg, const std::optional<std::string>& cwd) {
  if (arg.starts_with('-')) {
    auto equals = arg.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    arg.remove_prefix(equals + 1);
    // Tested before the prefix is stripped below, so "--in=/a" yields "/a" but "--in=file:/a"
    // yields no path.
    if (!arg.starts_with('/')) return std::nullopt;
  }
  if (arg.starts_with("file:")) arg.remove_prefix(5);
  if (arg.empty()) return std::nullopt;
  if (arg.starts_with('/')) return std::string(arg);
  if (!cwd || cwd->empty()) return std::nullopt;
  // With the working folder "/w", both "a.png" and "file:a.png" become "/w/a.png".
  return fmt::format("{}/{}", *cwd, arg);
}

}  // namespace

Result<void> refuse_special_files(std::span<const std::string> args, const std::optional<std::string>& cwd) {
  for (const auto& arg : args) {
    auto path = path_in(arg, cwd);
    if (path && names_special_file(*path)) return std::unexpected(fmt::format("{} is not a regular file", *path));
  }
  return {};
}

}  // namespace vxl::platform
