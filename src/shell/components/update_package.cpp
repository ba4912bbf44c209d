/*
 * Installs a gzip tar package as a new version folder and switches the "current" link to it.
 * update_install_root derives from a program's path the root that install_update_package works in.
 * The package is unpacked into a scratch folder inside that root, so the later renames stay within
 * one folder tree, and versions/ and the link are not touched until unpacking has succeeded and
 * the program was found. The scratch folder is removed on return, whether the install succeeded or
 * not.
 */
#include "shell/components/update_package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include "platform/result.hpp"

namespace vxl::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProgram = "bin/vextrel";

// Removes the private staging folder on every path.
struct ScratchFolder {
  fs::path path;
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// A plain relative path below `top`: no absolute part, no "." or ".." component, no empty one.
bool safe_entry(std::string_view name, std::string_view top) {
  // Tar archives usually name folders with a closing slash; without this, the empty part after it
  // would refuse them.
  if (name.ends_with('/')) name.remove_suffix(1);
  // The added slash makes the match end at a whole component: "vextrel-1.20/bin" is not below
  // "vextrel-1.2".
  if (name != top && !name.starts_with(std::string(top) + "/")) return false;
  std::size_t start = 0;
  // The bound includes name.size() so that a slash still left at the end yields an empty last
  // part, which is refused.
  while (start <= name.size()) {
    auto end = name.find('/', start);
    auto part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

// Streams the archive from memory to disk, one entry at a time, and stops at the first error. What
// was already written stays in the stage folder, for the caller's scratch folder to clean up.
Result<void> unpack(std::string_view package, const fs::path& stage, std::string_view top) {
  std::unique_ptr<struct archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK)
    return std::unexpected(
        fmt::format("The update package is not a gzip tar archive: {}", archive_error_string(reader.get())));
  std::unique_ptr<struct archive, decltype(&archive_write_free)> writer(archive_write_disk_new(), &archive_write_free);
  // Entries are placed below the (absolute) stage folder by name; every name was checked to be
  // a plain relative path, and no entry can be a link.
  archive_write_disk_set_options(writer.get(),
                                 ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  struct archive_entry* entry = nullptr;
  while (true) {
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK)
      return std::unexpected(fmt::format("The update package is damaged: {}", archive_error_string(reader.get())));
    // An entry without a name becomes an empty string, which safe_entry refuses because it is
    // neither top nor below it.
    std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    auto type = archive_entry_filetype(entry);
    // Only folders and plain files: a link could point the next entry outside the stage.
    if (!safe_entry(name, top) || (type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry))
      return std::unexpected(fmt::format("Unexpected entry {} in the update package", name));
    // The check ran on the name as packed; only now is it joined to the stage, so that the writer
    // does not place it relative to the working folder.
    archive_entry_set_pathname(entry, (stage / name).c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      return std::unexpected(fmt::format("Couldn't unpack {}: {}", name, archive_error_string(writer.get())));
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    // The loop ends on any status but OK, so the check after it must tell the normal end of the
    // entry from damaged data.
    while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
        return std::unexpected(fmt::format("Couldn't unpack {}: {}", name, archive_error_string(writer.get())));
    }
    if (status != ARCHIVE_EOF)
      return std::unexpected(fmt::format("The update package is damaged: {}", archive_error_string(reader.get())));
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      return std::unexpected(fmt::format("Couldn't unpack {}: {}", name, archive_error_string(writer.get())));
  }
  // Closed by hand because libarchive leaves some work, such as folder permissions and times,
  // until then, and a failure during the implicit free would go unnoticed.
  if (archive_write_close(writer.get()) != ARCHIVE_OK)
    return std::unexpected(fmt::format("Couldn't unpack the update: {}", archive_error_string(writer.get())));
  return {};
}

std::string error_text(const std::error_code& error) { return error.message(); }

}  // namespace

// The kernel gives the resolved path, so a program started through the "current" link still shows
// its real version folder. A failure gives empty text, which update_install_root turns down.
std::string running_program_path() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

// Judges by the shape of the path alone, then checks that the root is writable. For
// /opt/app/versions/1.2/bin/vextrel the parents are bin, 1.2 and versions, and the root is
// /opt/app.
Result<std::string> update_install_root(const std::string& program) {
  fs::path path(program);
  if (program.starts_with("/usr/"))
    return std::unexpected(
        std::string("This copy of Vextrel was installed by the system's package manager; update it from there"));
  // <root>/versions/<version>/bin/vextrel
  auto bin = path.parent_path();
  auto version_folder = bin.parent_path();
  auto versions = version_folder.parent_path();
  if (path.filename() != "vextrel" || bin.filename() != "bin" || versions.filename() != "versions")
    return std::unexpected(
        fmt::format("This copy of Vextrel ({}) is not an installed copy that can update itself", program));
  auto root = versions.parent_path();
  if (::access(root.c_str(), W_OK) != 0)
    return std::unexpected(fmt::format("The program folder {} is not writable", root.string()));
  return root.string();
}

Result<std::string> install_update_package(const std::string& root_text, std::string_view version,
                                           std::string_view package) {
  fs::path root(root_text);
  std::string top = fmt::format("vextrel-{}", version);
  // A version that is not a plain name would lead the folder out of versions/.
  if (version.empty() || !safe_entry(top, top) || version.find('/') != std::string_view::npos)
    return std::unexpected(fmt::format("Invalid update version {}", version));

  std::error_code error;
  // mkdtemp replaces the six X in place, so it needs a writable string, which then holds the real
  // name.
  std::string scratch_name = (root / ".update-XXXXXX").string();
  if (!::mkdtemp(scratch_name.data()))
    return std::unexpected(fmt::format("Couldn't prepare a folder in {}: {}", root.string(), std::strerror(errno)));
  // Created only once the folder exists; from here on each return removes it with all it holds.
  ScratchFolder scratch{scratch_name};
  auto stage = scratch.path / "stage";
  fs::create_directory(stage, error);
  if (error) return std::unexpected(fmt::format("Couldn't prepare {}: {}", stage.string(), error_text(error)));
  VXL_TRY(unpack(package, stage, top));

  auto program = stage / top / kProgram;
  struct stat info {};
  // The owner's execute bit is required too, so a package whose program could not be started fails
  // while the installed versions are still untouched.
  if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR))
    return std::unexpected(fmt::format("The update package holds no program {}/{}", top, kProgram));

  auto versions = root / "versions";
  fs::create_directories(versions, error);
  if (error) return std::unexpected(fmt::format("Couldn't create {}: {}", versions.string(), error_text(error)));
  auto target = versions / std::string(version);
  // A folder of that version from an earlier attempt is set aside first and removed after.
  fs::path aside;
  // A rename can't replace a folder that has content, so the old one must move away first. In the
  // scratch folder it is deleted on return.
  if (fs::exists(target, error)) {
    aside = scratch.path / "previous";
    fs::rename(target, aside, error);
    if (error) return std::unexpected(fmt::format("Couldn't replace {}: {}", target.string(), error_text(error)));
  }
  fs::rename(stage / top, target, error);
  if (error) {
    std::error_code ignored;
    // Puts the earlier folder back; left in the scratch folder, it would be deleted with it.
    if (!aside.empty()) fs::rename(aside, target, ignored);
    return std::unexpected(fmt::format("Couldn't install into {}: {}", target.string(), error_text(error)));
  }

  auto link = scratch.path / "current";
  // The link text is relative, such as versions/1.2, and is resolved from the folder that holds
  // the link. It therefore fits only once the link lies in the root, and it still holds if the
  // whole root is moved.
  fs::create_symlink(fs::path("versions") / std::string(version), link, error);
  if (error) return std::unexpected(fmt::format("Couldn't link {}: {}", link.string(), error_text(error)));
  // rename(2) replaces the old link in one step.
  if (::rename(link.c_str(), (root / "current").c_str()) != 0) {
    // Saved first, because removing the link may change errno before the message is built.
    int code = errno;
    std::error_code ignored;
    fs::remove(link, ignored);
    return std::unexpected(
        fmt::format("Couldn't switch {} to {}: {}", (root / "current").string(), version, std::strerror(code)));
  }
  // The path runs through the link, not the version folder, so it leads to whichever version
  // "current" names when it is used.
  return (root / "current" / kProgram).string();
}

}  // namespace vxl::shell
