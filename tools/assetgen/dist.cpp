/*
 * Walks a folder tree and loads its regular files whole into memory, keyed by their path below the
 * root. A file that cannot be opened or a listing that breaks off fails the whole read, and so
 * does a tree without files, so success means at least one entry.
 */
#include "dist.hpp"

#include <fmt/format.h>
#include <fmt/std.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include "platform/result.hpp"

namespace vxl::assetgen {

namespace fs = std::filesystem;

namespace {

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read {}", path));
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

Result<std::vector<DistFile>> read_dist(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::unexpected(fmt::format("{} is not a folder", folder));

  std::vector<DistFile> files;
  fs::recursive_directory_iterator it(folder, ec), end;
  // A failed increment sets ec and ends the loop; the check after it tells that from a normal end.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    if (it->symlink_status(kind_ec).type() != fs::file_type::regular) continue;
    auto bytes = VXL_TRY(read_file(it->path()));
    // For the folder "dist", the file "dist/js/a.js" gets the key "/js/a.js".
    files.push_back({"/" + it->path().lexically_relative(folder).generic_string(), std::move(bytes)});
  }
  if (ec) return std::unexpected(fmt::format("cannot list {}: {}", folder, ec.message()));
  if (files.empty()) return std::unexpected(fmt::format("{} holds no files", folder));

  std::ranges::sort(files, {}, &DistFile::key);
  return files;
}

}  // namespace vxl::assetgen
