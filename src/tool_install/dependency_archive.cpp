/*
 * Unpacks a ZIP into a target folder, dropping the first component of each entry's path. One loop
 * over the libarchive headers checks the name, opens the parent folder step by step from a
 * descriptor of the target, then makes a folder or writes a file, while running totals are held
 * against the limits. The loop also remembers the archive's top folder and whether anything was
 * written under that name, which decides the clean-up at the end. An error returns at once: files
 * already written stay, and so does the archive, which is deleted only after a full success.
 */
#include "tool_install/dependency_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/staged_file.hpp"
#include "platform/unique_fd.hpp"
#include "tool_install/archive_reader.hpp"
#include "tool_install/catalogue.hpp"
#include "tool_install/file_io.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

namespace {

using platform::UniqueFd;

// The tools folder's own records and work folders are never written by a dependency archive.
bool reserved(std::string_view name) {
  // Tested against the first component that is left after stripping: "x/receipts/a" is refused,
  // while "x/lib/receipts/a" passes.
  return name == "receipts" || name == "v2-installations" || name == ".downloads" || name.starts_with(".staging-");
}

// Builds paths for messages only; the file work goes through descriptors. No names give the target
// with a "/" added.
std::string display(const std::string& target, const std::vector<std::string>& names) {
  std::string out = target;
  if (names.empty()) return out + "/";
  for (const auto& name : names) out = platform::join_path(out, name);
  return out;
}

}  // namespace

Result<void> extract_dependency_archive(const std::string& archive_path, const std::string& target,
                                        const UnpackLimits& limits) {
  // libarchive only borrows this descriptor and does not close it. Being declared before `reader`,
  // it is closed after the reader is freed.
  UniqueFd file(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file)
    return std::unexpected(fmt::format("Failed to open zip {}: {}", archive_path, platform::last_os_error_text()));
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  archive* a = reader.get();
  // ZIP is the only format enabled, so any other file fails at the first header. The seekable
  // reader uses the central directory, where the entry types and permissions needed below are
  // recorded.
  archive_read_support_format_zip_seekable(a);
  if (archive_read_open_fd(a, file.get(), 64 * 1024) != ARCHIVE_OK)
    return std::unexpected(fmt::format("Error reading zip archive {}: {}", archive_path, archive_text(a)));
  // The directory is read with the first header, before the target is touched.
  archive_entry* entry = nullptr;
  int status = archive_read_next_header(a, &entry);
  // Codes below `ARCHIVE_WARN` are failures, while a warning still gives a usable entry. An empty
  // archive reports `ARCHIVE_EOF`, passes this test and skips the loop.
  if (status < ARCHIVE_WARN)
    return std::unexpected(fmt::format("Error reading zip archive {}: {}", archive_path, archive_text(a)));

  std::error_code error;
  std::filesystem::create_directories(target, error);
  if (error)
    return std::unexpected(
        fmt::format("Failed to create target directory {}: {}", target, platform::os_error_text(error.value())));
  // Later folders and files are opened relative to this descriptor. The target itself may be a
  // link; links are refused only for the steps below it.
  UniqueFd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root)
    return std::unexpected(
        fmt::format("Failed to create target directory {}: {}", target, platform::last_os_error_text()));

  // `fchmod` ignores the process umask, so the mask is read once and applied by hand to the modes
  // below.
  const mode_t mask = process_umask();
  std::optional<std::string> top;
  bool wrote_into_top = false;
  std::uint64_t total = 0;
  std::uint64_t entries = 0;
  std::vector<char> buffer(64 * 1024);
  // The folder at `names` below the target, each step opened without following a link.
  auto open_folder = [&](const std::vector<std::string>& names, std::size_t count) -> Result<UniqueFd> {
    // A duplicate, so that replacing `current` closes the previous step and never `root`. With
    // `count` 0 the duplicate itself is returned, standing for the target.
    UniqueFd current(::dup(root.get()));
    for (std::size_t i = 0; i < count; ++i) {
      const auto& name = names[i];
      if (::mkdirat(current.get(), name.c_str(), 0777 & ~mask) != 0 && errno != EEXIST)
        return std::unexpected(platform::last_os_error_text());
      // `EEXIST` above says only that the name is taken; this open then fails if it belongs to a
      // file or a link instead of a folder.
      UniqueFd next(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) return std::unexpected(platform::last_os_error_text());
      current = std::move(next);
    }
    return current;
  };
  auto too_large = [&] {
    return std::unexpected(fmt::format("The archive {} unpacks to more than {} bytes or {} entries", archive_path,
                                       limits.max_total_bytes, limits.max_entries));
  };

  for (; status != ARCHIVE_EOF; status = archive_read_next_header(a, &entry)) {
    if (status < ARCHIVE_WARN)
      return std::unexpected(fmt::format("Failed to access file in zip {}: {}", archive_path, archive_text(a)));
    // Folders and links count too. With a limit of 2, the third header ends the extraction.
    if (++entries > limits.max_entries) return too_large();
    const char* stored = archive_entry_pathname_utf8(entry);
    if (!stored) stored = archive_entry_pathname(entry);
    std::string name = stored ? stored : "";
    if (archive_entry_is_encrypted(entry))
      return std::unexpected(fmt::format("Failed to access file in zip {}: the entry is encrypted", archive_path));
    // The tool unpacker's rule: plain names only (no root, no drive, no leading ".", no "..").
    auto plain = name.find('\0') == std::string::npos ? plain_relative_components(name) : std::nullopt;
    if (!plain) return std::unexpected(fmt::format("Invalid file path in zip: {}", name));
    // Set by the first entry that has a component and then kept. If "a/x" is followed by "b/y",
    // `top` stays "a", yet both entries lose their first component.
    if (!top && !plain->empty()) top = (*plain)[0];
    // The output path: the entry's own path without its first component.
    std::vector<std::string> out;
    // "pkg/bin/tool" becomes "bin/tool"; "pkg/" becomes empty and stands for the target itself.
    if (plain->size() > 1) out.assign(plain->begin() + 1, plain->end());
    if (!out.empty() && reserved(out[0])) return std::unexpected(fmt::format("Invalid file path in zip: {}", name));
    // In an archive with "bin/bin/tool" the top folder is "bin" and the output is "bin/tool". The
    // folder "bin" then holds fresh files and must survive the clean-up.
    if (top && !out.empty() && out[0] == *top) wrote_into_top = true;
    // A trailing slash or backslash makes the entry a folder whatever type is stored for it.
    bool folder_entry = name.ends_with('/') || name.ends_with('\\') || archive_entry_filetype(entry) == AE_IFDIR;
    auto type = archive_entry_filetype(entry);
    if (!folder_entry && type != AE_IFREG && type != AE_IFLNK)
      return std::unexpected(fmt::format("Refused to unpack {}", name));

    auto output = display(target, out);
    // The last component is left out, because it is created below as a folder or a file.
    std::size_t parents = out.empty() ? 0 : out.size() - 1;
    auto parent = open_folder(out, parents);
    if (!parent) {
      std::vector<std::string> head(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(parents));
      return std::unexpected(fmt::format("Failed to create directory {}: {}", display(target, head), parent.error()));
    }
    if (folder_entry) {
      if (!out.empty() && ::mkdirat(parent->get(), out.back().c_str(), 0777 & ~mask) != 0 && errno != EEXIST)
        return std::unexpected(
            fmt::format("Failed to create directory {}: {}", output, platform::last_os_error_text()));
      continue;
    }
    // A file at the archive's top level, such as "README", has no name left after stripping, and
    // it ends the whole extraction.
    if (out.empty())
      return std::unexpected(fmt::format("Failed to create file {}: {}", output, platform::os_error_text(EISDIR)));
    // A link already there is replaced, never written through.
    struct stat info {};
    // `O_NOFOLLOW` makes the open below fail on a link, so an existing one is removed first. The
    // flag still guards against a link that appears in between.
    if (::fstatat(parent->get(), out.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
      ::unlinkat(parent->get(), out.back().c_str(), 0);
    UniqueFd fd(::openat(parent->get(), out.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                         0666 & ~mask));
    if (!fd)
      return std::unexpected(fmt::format("Failed to create file {}: {}", output, platform::last_os_error_text()));
    auto write_failed = [&](int error) {
      return std::unexpected(fmt::format("Failed to write to file {}: {}", output, platform::os_error_text(error)));
    };
    if (type == AE_IFLNK) {
      // A link entry is data like any other: its stored target becomes the file's bytes.
      const char* link = archive_entry_symlink(entry);
      if (auto written = platform::write_all(fd.get(), link ? link : ""); !written)
        return write_failed(written.error());
      continue;
    }
    for (;;) {
      la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
      if (n < 0) return std::unexpected(fmt::format("Failed to write to file {}: {}", output, archive_text(a)));
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      // Counts the bytes really unpacked, over all entries, not the sizes the archive states. The
      // test comes before the write, so the excess never reaches the disk.
      if (total > limits.max_total_bytes) return too_large();
      if (auto written = platform::write_all(fd.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)));
          !written)
        return write_failed(written.error());
    }
    // Programs keep their executable bits: a tool unpacked without them could never run.
    mode_t exec = archive_entry_perm(entry) & 0111 & ~mask;
    // With a stored mode of 0755 and a umask of 022, `exec` is 0111 and the file gets 0644 | 0111
    // = 0755. The other stored bits are ignored. `fchmod` is needed because opening an existing
    // file does not change its mode.
    if (exec) ::fchmod(fd.get(), (0666 & ~mask) | exec);
  }

  // The top folder goes only when it is a plain name that is none of the tools folder's own,
  // a real folder, and nothing of this extraction went into it.
  if (top && *top != "." && *top != ".." && !reserved(*top) && !wrote_into_top) {
    auto folder = platform::join_path(target, *top);
    struct stat info {};
    // `lstat` looks at the name itself, so a link to a folder is not taken for one and stays. A
    // real folder goes with all its contents.
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      std::filesystem::remove_all(folder, error);
      if (error)
        return std::unexpected(
            fmt::format("Failed to remove top-level directory {}: {}", folder, platform::os_error_text(error.value())));
    }
  }
  ::unlink(archive_path.c_str());
  return {};
}

}  // namespace vxl::tool_install
