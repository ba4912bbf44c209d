/*
 * Creates, marks and finds vendor installations below the tools folder. prepare_vendor_install_dir
 * makes the marked vendor folder, a tool folder and a fresh installation folder with its ownership
 * record; after the installer has run, find_vendor_program looks there for the program.
 * find_vendor_install later goes the other way, from a receipt back to the folder, and believes
 * the receipt only if marker, folder name, program path and record agree with it. path_within_root
 * is the containment check beneath both lookups. The state lives on disk, so the names and record
 * format written here must stay in step with what the lookups expect.
 */
#include "tool_install/vendor_folders.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/random_names.hpp"
#include "platform/staged_file.hpp"
#include "platform/uuid_text.hpp"
#include "platform/unique_fd.hpp"
#include "shell/json.hpp"
#include "tool_install/file_io.hpp"
#include "tool_install/strict_json.hpp"
#include "tool_install/vendor_assets.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

namespace {

// lstat does not follow links, so a symbolic link to a folder is not a real folder.
bool real_folder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// realpath needs the path to exist, so a missing file gives none. It allocates with malloc, hence
// std::free as the deleter.
std::optional<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The components of `path` after `root`, none when it does not begin with root.
std::optional<std::vector<std::string_view>> below(std::string_view root, std::string_view path) {
  // Whole components are compared, not characters: below "/a/b" the path "/a/b/c/d" gives "c" and
  // "d", while "/a/bc" gives none. A path equal to root gives an empty list, which callers must
  // treat separately.
  auto r = platform::path_components(root);
  auto p = platform::path_components(path);
  bool root_absolute = root.starts_with('/');
  if (root_absolute != path.starts_with('/') || p.size() < r.size()) return std::nullopt;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] != p[i]) return std::nullopt;
  }
  return std::vector<std::string_view>(p.begin() + static_cast<std::ptrdiff_t>(r.size()), p.end());
}

}  // namespace

Result<Ownership> parse_ownership_record(std::string_view text) {
  Ownership o;
  // The fields are tied to the members of `o`, so read_document fills the record directly.
  const std::array fields{strict::string_field("tool", o.tool), strict::string_field("version", o.version),
                          strict::string_field("asset", o.asset), strict::string_field("sha256", o.sha256)};
  VXL_TRY(strict::read_document(text, "Ownership", fields));
  return o;
}

std::string ownership_text(const Ownership& o) {
  // Compact, members in this order: the same bytes the strict reader is fed back.
  const Json record{{"tool", o.tool}, {"version", o.version}, {"asset", o.asset}, {"sha256", o.sha256}};
  // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Walks from root to path one component at a time, then compares the resolved forms. Root itself
// is refused, and so is a path that does not exist yet, so call this after creation.
bool path_within_root(const std::string& root, const std::string& path, bool expect_folder) {
  auto rest = below(root, path);
  if (!rest || !real_folder(root) || rest->empty()) return false;
  std::string walked = root;
  for (std::size_t i = 0; i < rest->size(); ++i) {
    auto name = (*rest)[i];
    // Refused by name, since joining it would take the walk back up and out of the part already
    // checked.
    if (name == "..") return false;
    walked = platform::join_path(walked, name);
    struct stat info {};
    if (::lstat(walked.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return false;
    bool last = i + 1 == rest->size();
    bool folder = S_ISDIR(info.st_mode);
    if (!last && !folder) return false;
    // For a file, anything that is neither a folder nor a link is accepted here.
    if (last && folder != expect_folder) return false;
  }
  // Root is resolved too, because links above it are allowed: if /home is a link, both sides
  // change alike and still compare.
  auto real_root = canonical(root);
  auto real_path = canonical(path);
  return real_root && real_path && platform::path_within(*real_path, *real_root);
}

// The folders are siblings, each joined to base on its own and not nested in the one before. An
// empty list gives true.
bool join_under_root(const std::string& root, const std::string& base, const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    if (!path_within_root(root, platform::join_path(base, folder), true)) return false;
  }
  return true;
}

// The marker's content must match byte for byte, including the final line break.
bool check_vendor_marker(const std::string& tools_folder) {
  if (!real_folder(tools_folder)) return false;
  auto vendor = platform::join_path(tools_folder, kVendorFolder);
  if (!real_folder(vendor)) return false;
  auto marker = platform::join_path(vendor, kVendorMarkerName);
  struct stat info {};
  if (::lstat(marker.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) return false;
  auto content = read_whole_file(marker);
  return content && *content == kVendorMarker;
}

// Paths are relative to the installation folder. Order counts, because find_vendor_program returns
// the first one that exists.
std::vector<std::string_view> vendor_program_candidates(std::string_view tool) {
  if (tool == "libreoffice") return {"program/soffice.com", "LibreOffice/program/soffice.com"};
  if (tool == "magick") return {"magick.exe"};
  return {};
}

Result<std::string> prepare_vendor_install_dir(const std::string& tools_folder, std::string_view tool,
                                               const PlatformAsset& asset) {
  if (!real_folder(tools_folder))
    return std::unexpected(std::string("The conversion tools folder is not a regular directory"));
  auto vendor = platform::join_path(tools_folder, kVendorFolder);
  // The marker is written only when this call made the folder. A folder that was already there
  // must bring its own marker, so a stranger's folder of the same name is not taken over.
  if (::mkdir(vendor.c_str(), 0755) == 0) {
    auto marker = platform::join_path(vendor, kVendorMarkerName);
    platform::UniqueFd fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) return std::unexpected(platform::last_os_error_text());
    if (auto written = platform::write_all(fd.get(), kVendorMarker); !written)
      return std::unexpected(platform::os_error_text(written.error()));
  } else if (errno != EEXIST) {
    return std::unexpected(platform::last_os_error_text());
  }
  if (!check_vendor_marker(tools_folder))
    return std::unexpected(std::string("The v2 installer folder already exists and is not owned by Vextrel"));
  auto tool_folder = platform::join_path(vendor, tool);
  if (::mkdir(tool_folder.c_str(), 0755) != 0) {
    // errno is saved first because the lstat in real_folder can overwrite it.
    int error = errno;
    if (error != EEXIST || !real_folder(tool_folder)) return std::unexpected(platform::os_error_text(error));
  }
  // Version 7.1.1 gives "7.1.1-", 16 digest digits, "-" and a UUID. find_vendor_install rebuilds
  // this prefix and checks the UUID, so change both together.
  auto name = fmt::format("{}-{}-{}", asset.version, asset.sha256.substr(0, 16), platform::random_uuid());
  auto install_folder = platform::join_path(tool_folder, name);
  // An existing folder is an error here, unlike the two levels above: an attempt must start in a
  // folder of its own.
  if (::mkdir(install_folder.c_str(), 0755) != 0)
    return std::unexpected("Couldn't create a new vendor installation: " + platform::last_os_error_text());
  auto record_path = platform::join_path(install_folder, kOwnershipName);
  // O_EXCL and O_NOFOLLOW make sure the record is a new file and not one reached through a link.
  platform::UniqueFd fd(::open(record_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return std::unexpected(platform::last_os_error_text());
  auto text = ownership_text({std::string(tool), asset.version, asset.asset, asset.sha256});
  if (auto written = platform::write_all(fd.get(), text); !written)
    return std::unexpected(platform::os_error_text(written.error()));
  return install_folder;
}

std::optional<std::string> find_vendor_program(const std::string& tools_folder, const std::string& install_folder,
                                               std::string_view tool) {
  for (auto candidate : vendor_program_candidates(tool)) {
    auto path = platform::join_path(install_folder, candidate);
    if (path_within_root(tools_folder, path, false)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> find_vendor_install(const std::string& tools_folder, const Receipt& receipt) {
  if (receipt.tool != "libreoffice" && receipt.tool != "magick") return std::nullopt;
  // Checked before use, as both values go into the expected folder name below.
  if (!is_safe_name(receipt.version, 64) || !is_sha256_hex(receipt.sha256)) return std::nullopt;
  if (!check_vendor_marker(tools_folder)) return std::nullopt;
  auto base = platform::join_path(platform::join_path(tools_folder, kVendorFolder), receipt.tool);
  auto rest = below(base, receipt.bin);
  if (!rest || rest->empty()) return std::nullopt;
  // The first component after the tool folder is the installation folder's name, such as the
  // "7.1.1-..." part of the receipt's program path.
  std::string name((*rest)[0]);
  auto prefix = fmt::format("{}-{}-", receipt.version, receipt.sha256.substr(0, 16));
  // The prefix test comes first; it guarantees that the name is long enough for substr.
  if (!name.starts_with(prefix) || !platform::is_hyphenated_uuid(std::string_view(name).substr(prefix.size())))
    return std::nullopt;
  auto install_folder = platform::join_path(base, name);
  // The program must be one of the tool's known paths, so a receipt cannot point at some other
  // file in the installation folder.
  bool named = false;
  for (auto candidate : vendor_program_candidates(receipt.tool)) {
    named = named || platform::same_path(receipt.bin, platform::join_path(install_folder, candidate));
  }
  if (!named) return std::nullopt;
  auto record_path = platform::join_path(install_folder, kOwnershipName);
  if (!path_within_root(tools_folder, receipt.bin, false) || !path_within_root(tools_folder, record_path, false))
    return std::nullopt;
  auto text = read_whole_file(record_path);
  if (!text) return std::nullopt;
  auto record = parse_ownership_record(*text);
  // The folder name holds only 16 digest digits and no asset name; the record confirms the full
  // digest, the asset and the tool.
  if (!record || *record != Ownership{receipt.tool, receipt.version, receipt.asset, receipt.sha256})
    return std::nullopt;
  return receipt.bin;
}

}  // namespace vxl::tool_install
