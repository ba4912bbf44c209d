#include "conversion_files/temp_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "platform/base64.hpp"
#include "conversion_files/path_rules.hpp"
#include "conversion_files/random_names.hpp"
#include "conversion_files/staging_file.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/temp_dir.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_files {

namespace {

// Creates the folder and its missing parents, each private to the user.
Result<void, int> make_folders(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return {};
  if (auto parent = platform::parent_of(folder); parent && !parent->empty() && *parent != folder) {
    if (auto made = make_folders(std::string(*parent)); !made) return made;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
  return {};
}

struct WindowFiles {
  std::mutex mutex;
  std::map<std::string, std::set<std::string>, std::less<>> by_label;
};

WindowFiles& window_files() {
  // Never destroyed: pool threads may record a file while the program exits.
  static auto* files = new WindowFiles;
  return *files;
}

}  // namespace

void record_window_temp_file(std::string_view label, std::string path) {
  auto& files = window_files();
  std::lock_guard lock(files.mutex);
  files.by_label[std::string(label)].insert(std::move(path));
}

void forget_window_temp_file(const std::string& path) {
  auto& files = window_files();
  std::lock_guard lock(files.mutex);
  for (auto& [_, paths] : files.by_label) paths.erase(path);
}

std::size_t remove_window_temp_files(std::string_view label) {
  std::set<std::string> paths;
  {
    auto& files = window_files();
    std::lock_guard lock(files.mutex);
    auto it = files.by_label.find(label);
    if (it == files.by_label.end()) return 0;
    paths = std::move(it->second);
    files.by_label.erase(it);
  }
  std::size_t removed = 0;
  // The same checks as the page's removals: only converter-owned files directly in the folder.
  for (const auto& path : paths)
    if (auto gone = remove_owned_temp_file(path); gone && *gone) ++removed;
  return removed;
}

Result<std::string> write_temp_file(const std::vector<std::uint8_t>& bytes,
                                    const std::optional<std::string>& extension) {
  std::string ext = extension.value_or("tmp");
  // The name must stay one plain file name directly in the temporary folder.
  if (ext.find_first_of(std::string_view("\\/:\0", 4)) != std::string::npos)
    return std::unexpected("Failed to create temp file: the extension must not contain \\, / or :");
  auto folder = platform::temp_dir();
  auto path = platform::join_path(folder, std::string(kOwnedPrefix) + random_uuid() + "." + ext);

  if (auto made = make_folders(folder); !made)
    return std::unexpected("Failed to create temp directory: " + platform::os_error_text(made.error()));
  auto staged = create_staging_file(folder, 0600);
  if (!staged) return std::unexpected("Failed to create temp file: " + platform::os_error_text(staged.error().error));
  std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto wrote = staged->write(data); !wrote)
    return std::unexpected("Failed to write temp file: " + platform::os_error_text(wrote.error()));
  // The UUID makes the name new; refusing to replace keeps even a clash from destroying a file.
  // Not flushed to the disk: a temporary file is worth nothing after a crash, its bytes reach the
  // tools that read it through the page cache, and the two flushes held up the main thread for
  // 2 to 11 ms on every file of a batch, before its tool could start.
  if (auto committed = staged->commit(path, platform::Replace::Never, platform::Flush::None); !committed)
    return std::unexpected("Failed to create temp file: " + platform::os_error_text(committed.error()));
  return platform::decode_utf8_lossy(path);
}

Result<std::string> read_file_as_base64(const std::string& path, const ReadAdmission& admit) {
  auto failed = [&](int error) {
    return std::unexpected(fmt::format("Could not read file {}: {}", path, platform::os_error_text(error)));
  };
  // Non-blocking open: opening a FIFO for reading would otherwise wait for a writer.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return failed(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (S_ISDIR(st.st_mode)) return failed(EISDIR);
  if (!S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("Could not read file {}: This is not a regular file", path));
  if (admit) {
    VXL_TRY(admit(static_cast<std::uint64_t>(st.st_size)));
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return platform::base64_encode(bytes);
}

Result<bool> remove_owned_temp_file(const std::string& path) {
  auto temp = canonical_temp_dir();
  if (!temp)
    return std::unexpected("Could not resolve the temporary directory: " + platform::os_error_text(temp.error()));
  auto name = platform::file_name(path);
  if (!name || platform::decode_utf8_lossy(*name) != *name)
    return std::unexpected("Temporary output has no valid filename: " + path);
  if (!name->starts_with(kOwnedPrefix))
    return std::unexpected("Refusing to remove a file not owned by the converter: " + path);
  auto parent = platform::parent_of(path);
  if (!parent) return std::unexpected("Temporary output has no parent directory: " + path);
  auto resolved_parent = canonical(parent->empty() ? std::string(".") : std::string(*parent));
  if (!resolved_parent)
    return std::unexpected(fmt::format("Could not resolve temporary output parent {}: {}", *parent,
                                       platform::os_error_text(resolved_parent.error())));
  if (!platform::same_path(*resolved_parent, *temp))
    return std::unexpected(
        "Refusing to remove conversion-test output outside the top level of the temporary directory: " + path);

  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(
        fmt::format("Could not inspect temporary output {}: {}", path, platform::os_error_text(errno)));
  }
  // A link is followed here, so one that leads out of the folder is refused.
  auto resolved = canonical(path);
  if (!resolved)
    return std::unexpected(
        fmt::format("Could not resolve temporary output {}: {}", path, platform::os_error_text(resolved.error())));
  if (!platform::path_within(*resolved, *temp))
    return std::unexpected("Refusing to remove conversion-test output outside the temporary directory: " + path);
  if (S_ISDIR(st.st_mode)) return std::unexpected("Conversion-test output is not a file: " + path);
  // unlink removes a link itself, never its target.
  if (::unlink(path.c_str()) != 0)
    return std::unexpected(
        fmt::format("Could not remove temporary output {}: {}", path, platform::os_error_text(errno)));
  if (::lstat(path.c_str(), &st) == 0) return std::unexpected("Temporary output still exists after cleanup: " + path);
  if (errno != ENOENT)
    return std::unexpected(
        fmt::format("Could not verify removal of temporary output {}: {}", path, platform::os_error_text(errno)));
  return true;
}

}  // namespace vxl::conversion_files
