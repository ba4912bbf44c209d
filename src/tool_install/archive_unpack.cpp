/*
 * Installs a tool from its archive in two stages: the entries are unpacked into a staging folder,
 * and the finished tree is then renamed into its final place, so a bad archive never touches the
 * installed copy. Each header passes the entry rules before anything of it is written. The writer
 * then walks to its place from an open descriptor of the staging folder, one name at a time. A
 * failure ends the unpacking and leaves a partial tree behind, which the installing function
 * removes together with the staging folder.
 */
#include "tool_install/archive_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/random_names.hpp"
#include "platform/staged_file.hpp"
#include "platform/unique_fd.hpp"
#include "tool_install/archive_entries.hpp"
#include "tool_install/archive_reader.hpp"
#include "tool_install/file_io.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

namespace {

using platform::UniqueFd;
using Components = std::vector<std::string>;

std::string error_text(const std::filesystem::filesystem_error& e) { return platform::os_error_text(e.code().value()); }

// A failure while writing one entry: either the entry was declined (it would go through a
// link) or the system refused.
struct WriteFault {
  // When set, the text stays empty and the message becomes "Refused to unpack"; otherwise the text
  // holds the system's error.
  bool declined = false;
  std::string text;
};

// Writes entries below one open folder. Names are resolved against descriptors rather than joined
// into a path, so a link unpacked earlier cannot redirect a later entry. It also remembers which
// regular files it wrote, and that memory must follow each replacement of a name, as hard links
// depend on it.
class TreeWriter {
 public:
  // The mask is kept here because fchmod, unlike open and mkdir, does not apply the umask by
  // itself.
  TreeWriter(UniqueFd root, mode_t mask) : m_root(std::move(root)), m_mask(mask) {}

  // The folder at `names`, each step opened without following a link; missing ones created.
  Result<UniqueFd, WriteFault> folder(std::span<const std::string> names, bool create) {
    // The walk starts on a duplicate, so each step can close the descriptor before it while the
    // root stays open for the next entry. An empty list of names simply returns the staging
    // folder.
    UniqueFd current(::dup(m_root.get()));
    if (!current) return std::unexpected(WriteFault{false, platform::last_os_error_text()});
    for (const auto& name : names) {
      int fd = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT && create) {
        // A folder that has appeared in the meantime is accepted, because the second open checks
        // again that it is a folder and not a link.
        if (::mkdirat(current.get(), name.c_str(), 0755 & ~m_mask) != 0 && errno != EEXIST)
          return std::unexpected(WriteFault{false, platform::last_os_error_text()});
        fd = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (fd < 0) {
        // Saved before fstatat can overwrite it. The error of the open does not clearly tell a
        // link from a plain file in the way, so the name is looked at again: a link declines the
        // entry, anything else reports the saved error.
        int error = errno;
        struct stat info {};
        if (::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
          return std::unexpected(WriteFault{true, {}});
        return std::unexpected(WriteFault{false, platform::os_error_text(error)});
      }
      current.reset(fd);
    }
    return current;
  }

  // Clears the place of a new file or link: an existing file or link goes, a folder stays and
  // refuses the entry.
  Result<void, WriteFault> clear(int parent, const std::string& name) {
    struct stat info {};
    // A failed lookup counts as a free place; if something else is wrong, the call that creates
    // the entry reports it.
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (S_ISDIR(info.st_mode)) return std::unexpected(WriteFault{false, platform::os_error_text(EISDIR)});
    // Without flags this removes a link itself, never what it points to.
    if (::unlinkat(parent, name.c_str(), 0) != 0)
      return std::unexpected(WriteFault{false, platform::last_os_error_text()});
    return {};
  }

  // Also serves a folder that exists already, for instance one created as the parent of an earlier
  // file: it then gets the mode of its own entry. An entry mode of 0555 with a mask of 022 ends as
  // 0755, because the owner's bits are added back.
  Result<void, WriteFault> make_folder(const Components& names, mode_t perm) {
    auto fd = VXL_TRY(folder(names, true));
    // The owner keeps rwx, so that later entries can still be written into it.
    ::fchmod(fd.get(), ((perm & 0777) & ~m_mask) | 0700);
    m_files.erase(names);
    return {};
  }

  // Opens a fresh file for the entry's data.
  Result<UniqueFd, WriteFault> make_file(const Components& names) {
    // The last name is split off, so the list must not be empty. A single name has an empty
    // parent, which is the staging folder.
    auto parent = VXL_TRY(folder(std::span(names).first(names.size() - 1), true));
    VXL_TRY(clear(parent.get(), names.back()));
    // O_EXCL insists on a new file after the clearing, so nothing existing is opened or truncated.
    // When an archive repeats a path, the earlier file is unlinked, and a hard link made to it
    // keeps the earlier content. The mode stays 0600 until the data is complete.
    UniqueFd fd(
        ::openat(parent.get(), names.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(WriteFault{false, platform::last_os_error_text()});
    m_files.insert(names);
    return fd;
  }

  // Call it after the last write, as a later one would move the modification time again. Failures
  // to set the mode or the times are ignored and do not fail the entry.
  void finish_file(int fd, mode_t perm, const struct timespec& mtime) {
    // setuid, setgid and sticky bits never survive; the umask applies as for any new file.
    ::fchmod(fd, (perm & 0777) & ~m_mask);
    const struct timespec times[2] = {mtime, mtime};
    ::futimens(fd, times);
  }

  Result<void, WriteFault> make_symlink(const Components& names, const std::string& target) {
    auto parent = VXL_TRY(folder(std::span(names).first(names.size() - 1), true));
    VXL_TRY(clear(parent.get(), names.back()));
    if (::symlinkat(target.c_str(), parent.get(), names.back().c_str()) != 0)
      return std::unexpected(WriteFault{false, platform::last_os_error_text()});
    // The name may have been a regular file until now; as a link it must no longer serve as a
    // hard-link target.
    m_files.erase(names);
    return {};
  }

  // A hard link only to a regular file this archive has written already.
  Result<void, WriteFault> make_hardlink(const Components& names, const Components& existing) {
    // A link to its own name is declined too, because clearing the place would delete the very
    // file to be linked.
    if (!m_files.contains(existing) || names == existing) return std::unexpected(WriteFault{true, {}});
    // Nothing is created on this side: the file was written earlier, so its folders have to exist.
    auto from = VXL_TRY(folder(std::span(existing).first(existing.size() - 1), false));
    auto parent = VXL_TRY(folder(std::span(names).first(names.size() - 1), true));
    VXL_TRY(clear(parent.get(), names.back()));
    if (::linkat(from.get(), existing.back().c_str(), parent.get(), names.back().c_str(), 0) != 0)
      return std::unexpected(WriteFault{false, platform::last_os_error_text()});
    // The new name is a regular file like the first, so later hard links may name either.
    m_files.insert(names);
    return {};
  }

 private:
  UniqueFd m_root;
  mode_t m_mask;
  std::set<Components> m_files;  // regular files written so far, the only hard-link targets
};

EntryKind kind_of(archive_entry* entry) {
  // Asked before the file type, which does not express a hard link: such an entry can carry the
  // type of a regular file.
  if (archive_entry_hardlink(entry)) return EntryKind::Hardlink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR: return EntryKind::Folder;
    case AE_IFREG: return EntryKind::File;
    case AE_IFLNK: return EntryKind::Symlink;
    default: return EntryKind::Other;
  }
}

}  // namespace

// Returns the path of the top folder inside the staging folder. The archive descriptor is declared
// before the reader and so outlives it, which matters because the reader works on the descriptor
// without owning it.
Result<std::string> unpack_tool_archive(const std::string& archive_path, std::string_view install_name,
                                        const std::string& staging, const UnpackLimits& limits) {
  if (!is_plain_folder_name(install_name))
    return std::unexpected(fmt::format("{} cannot name a tool folder", install_name));
  UniqueFd file(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::unexpected(platform::last_os_error_text());
  try {
    std::filesystem::create_directories(staging);
  } catch (const std::filesystem::filesystem_error& e) {
    return std::unexpected(error_text(e));
  }
  UniqueFd root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return std::unexpected(platform::last_os_error_text());

  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  archive* a = reader.get();
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_xz(a);
  archive_read_support_format_tar(a);
  // The seekable reader takes its entries from the zip's central directory, which also holds the
  // Unix modes that mark links and executables.
  archive_read_support_format_zip_seekable(a);
  if (archive_read_open_fd(a, file.get(), 64 * 1024) != ARCHIVE_OK)
    return std::unexpected(fmt::format("Couldn't read {}: {}", archive_path, archive_text(a)));

  TreeWriter writer(std::move(root), process_umask());
  std::uint64_t total = 0;
  std::uint64_t entries = 0;
  std::vector<char> buffer(64 * 1024);
  auto too_large = [&] {
    return std::unexpected(fmt::format("The {} archive unpacks to more than {} bytes or {} entries", install_name,
                                       limits.max_total_bytes, limits.max_entries));
  };
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    // In libarchive's codes a warning ranks above ARCHIVE_FAILED and ARCHIVE_FATAL, so only those
    // two stop here; an entry read with a warning is still unpacked.
    if (status < ARCHIVE_WARN) return std::unexpected(archive_text(a));
    // The format and the filters are known only once a header has been read, so the check waits
    // for the first entry, still ahead of any write. A zip skips it, having no outer compression.
    if (entries == 0 && (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR) {
      // A tool's tar must come compressed as its catalogue asset says; libarchive would also
      // read a bare one through its pass-through filter.
      int filter = archive_filter_code(a, 0);
      if (filter != ARCHIVE_FILTER_GZIP && filter != ARCHIVE_FILTER_XZ)
        return std::unexpected(std::string("The tar archive is not compressed with gzip or xz"));
    }
    // Folders and links count as well. With a limit of 3 the third entry is unpacked and the
    // fourth is refused.
    if (++entries > limits.max_entries) return too_large();
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) return std::unexpected(std::string("An entry name of the archive is not valid text"));
    std::string path(name);
    auto kind = kind_of(entry);
    const char* link_text = kind == EntryKind::Hardlink  ? archive_entry_hardlink_utf8(entry)
                            : kind == EntryKind::Symlink ? archive_entry_symlink_utf8(entry)
                                                         : "";
    // Other kinds carry an empty text, so null can only mean a link whose target could not be
    // converted.
    if (!link_text) return std::unexpected(fmt::format("Refused to unpack {}", path));
    std::string link(link_text);
    // Nothing of the entry has been written at this point, and a refused entry ends the whole
    // unpacking instead of being skipped.
    auto plan = VXL_TRY(plan_tool_entry({.path = path, .kind = kind, .link = link}, install_name));

    auto fault = [&](const WriteFault& f) -> std::unexpected<std::string> {
      if (f.declined) return std::unexpected(fmt::format("Refused to unpack {}", path));
      return std::unexpected(fmt::format("Couldn't unpack {}: {}", path, f.text));
    };
    mode_t perm = archive_entry_perm(entry);
    switch (kind) {
      case EntryKind::Folder:
        if (auto made = writer.make_folder(plan.components, perm); !made) return fault(made.error());
        break;
      case EntryKind::Symlink:
        if (auto made = writer.make_symlink(plan.components, link); !made) return fault(made.error());
        break;
      case EntryKind::Hardlink:
        if (auto made = writer.make_hardlink(plan.components, plan.link_components); !made) return fault(made.error());
        break;
      case EntryKind::File: {
        if (archive_entry_is_encrypted(entry))
          return std::unexpected(fmt::format("Couldn't unpack {}: the entry is encrypted", path));
        auto out = writer.make_file(plan.components);
        if (!out) return fault(out.error());
        for (;;) {
          la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
          if (n < 0) return std::unexpected(fmt::format("Couldn't unpack {}: {}", path, archive_text(a)));
          if (n == 0) break;
          // Counts the bytes actually unpacked, across all files, not the sizes the headers claim.
          // The test comes before the write: with a limit of 100000 and two chunks of 65536, the
          // total reaches 131072 and the second chunk is not written.
          total += static_cast<std::uint64_t>(n);
          if (total > limits.max_total_bytes) return too_large();
          if (auto written =
                  platform::write_all(out->get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)));
              !written)
            return std::unexpected(
                fmt::format("Couldn't unpack {}: {}", path, platform::os_error_text(written.error())));
        }
        struct timespec mtime {
          archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)
        };
        writer.finish_file(out->get(), perm, mtime);
        break;
      }
      // The plan has refused this kind already; the case keeps the switch complete.
      case EntryKind::Other: return std::unexpected(fmt::format("Refused to unpack {}", path));
    }
  }

  auto unpacked = platform::join_path(staging, install_name);
  struct stat info {};
  // Catches an archive without entries and one whose top name is a file. lstat does not follow
  // links, so a link under that name would not pass as a folder.
  if (::lstat(unpacked.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::unexpected(fmt::format("The {} archive was empty", install_name));
  return unpacked;
}

// Both paths must lie on one file system, since rename and the exchange cannot cross to another.
// On failure the new tree is left to the caller.
Result<void> commit_staged_install(const std::string& unpacked, const std::string& target) {
  auto name = platform::file_name(target);
  auto parent = platform::parent_of(target);
  if (!name || !parent) return std::unexpected(fmt::format("Couldn't install into {}: not a folder path", target));
  // Lies beside the target, so moving the old tree there is a plain rename; the random part keeps
  // it apart from leftovers of other runs.
  auto aside = platform::join_path(*parent, fmt::format(".{}-previous-{}", *name, platform::random_uuid()));
  struct stat info {};
  // Nothing to replace: a single rename puts the new tree in place.
  if (::stat(target.c_str(), &info) != 0) {
    if (::rename(unpacked.c_str(), target.c_str()) != 0)
      return std::unexpected(fmt::format("Couldn't install into {}: {}", target, platform::last_os_error_text()));
    return {};
  }
  // One atomic exchange: whoever looks at the target sees the old tree or the new one.
  if (::renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    // After the exchange the old tree sits at the unpacked path. If it cannot be moved aside it is
    // deleted where it is. The new tree is in place by then, so a failed deletion does not turn
    // the result into an error.
    const std::string& old_tree = ::rename(unpacked.c_str(), aside.c_str()) == 0 ? aside : unpacked;
    std::error_code ignored;
    std::filesystem::remove_all(old_tree, ignored);
    return {};
  }
  // These two codes mean that the exchange itself is unavailable. Other errors end here with the
  // target unchanged.
  if (errno != EINVAL && errno != ENOSYS)
    return std::unexpected(fmt::format("Couldn't replace {}: {}", target, platform::last_os_error_text()));
  // A file system without the exchange: the old copy aside, the new one in, the old one gone.
  if (::rename(target.c_str(), aside.c_str()) != 0)
    return std::unexpected(fmt::format("Couldn't replace {}: {}", target, platform::last_os_error_text()));
  if (::rename(unpacked.c_str(), target.c_str()) != 0) {
    // Taken before the rename that puts the old tree back, as that call could overwrite errno.
    auto text = platform::last_os_error_text();
    ::rename(aside.c_str(), target.c_str());
    return std::unexpected(fmt::format("Couldn't install into {}: {}", target, text));
  }
  std::error_code ignored;
  std::filesystem::remove_all(aside, ignored);
  return {};
}

Result<std::string> install_tool_archive(const std::string& archive, const std::string& tools_folder,
                                         std::string_view tool, const UnpackLimits& limits) {
  if (!is_plain_folder_name(tool)) return std::unexpected(fmt::format("{} cannot name a tool folder", tool));
  // Staging inside the tools folder puts the new tree next to its target, as the final rename
  // needs. The random part gives each run its own folder, so two installs of one tool do not write
  // into the same tree.
  auto staging = platform::join_path(tools_folder, fmt::format(".staging-{}-{}", tool, platform::random_uuid()));
  auto target = platform::join_path(tools_folder, tool);
  auto unpacked = unpack_tool_archive(archive, tool, staging, limits);
  Result<std::string> result = target;
  if (!unpacked) {
    result = std::unexpected(unpacked.error());
  } else if (auto committed = commit_staged_install(*unpacked, target); !committed) {
    result = std::unexpected(committed.error());
  }
  std::error_code ignored;
  // Runs after success and failure alike. It clears a partial tree or the emptied staging folder,
  // and a failure to delete leaves the result as it is.
  std::filesystem::remove_all(staging, ignored);
  return result;
}

}  // namespace vxl::tool_install
