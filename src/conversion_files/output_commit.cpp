#include "conversion_files/output_commit.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "conversion_files/staging_file.hpp"
#include "conversion_jobs/registry.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_files {

std::string numbered_name(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{} ({})", name, n);
  return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

namespace {

// Renames the staged file onto the first name of `name`, "name (1).ext", ... in `folder` that
// holds nothing: the rename refuses to replace, so the check and the reservation are one step
// and two commits racing for a name never both get it.
Result<std::string> commit_under_free_name(StagedFile& staged, std::string_view folder, std::string_view name) {
  for (int n = 0; n <= kFreeNameTries; ++n) {
    auto path = platform::join_path(folder, numbered_name(name, n));
    auto done = staged.commit(path, platform::Replace::Never);
    if (done) return path;
    if (done.error() != EEXIST)
      return std::unexpected("failed to persist temporary file: " + platform::os_error_text(done.error()));
  }
  return std::unexpected(fmt::format("Could not find a free file name for {} in {}", name, folder));
}

}  // namespace

Result<std::string> commit_conversion_file(std::string_view label, std::optional<std::string_view> id,
                                           const std::string& source, const std::string& destination,
                                           Destination mode) {
  auto folder = platform::parent_of(destination);
  if (!folder) return std::unexpected(std::string("Missing destination directory"));
  auto name = platform::file_name(destination);
  if (mode == Destination::FreeName && (!name || name->empty()))
    return std::unexpected(std::string("Missing destination file name"));
  // Non-blocking open: opening a FIFO for reading would otherwise wait for a writer.
  platform::UniqueFd from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!from) return std::unexpected(platform::os_error_text(errno));
  struct stat st {};
  if (::fstat(from.get(), &st) != 0) return std::unexpected(platform::os_error_text(errno));
  // A FIFO or a device would be committed as whatever it yields at once, an empty file mostly.
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("The converted file {} is not a regular file", source));
  if (mode == Destination::Exact) {
    VXL_TRY(check_replaceable(destination));
  }
  // The result is the user's file, so it gets the user's usual permissions, not 0600.
  auto staged = create_staging_file(*folder, 0666);
  if (!staged) return std::unexpected(staging_failure_text(staged.error()));
  // From here every early return deletes the staged file and leaves the destination as it was.
  std::vector<char> buffer(kCommitChunk);
  for (;;) {
    VXL_TRY(conversion_jobs::ensure_conversion_active(label, id));
    ssize_t got = ::read(from.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::os_error_text(errno));
    }
    if (got == 0) break;
    if (auto wrote = staged->write(std::string_view(buffer.data(), static_cast<std::size_t>(got))); !wrote)
      return std::unexpected(platform::os_error_text(wrote.error()));
  }
  buffer = {};
  from.reset();
  if (auto synced = staged->sync(); !synced) return std::unexpected(platform::os_error_text(synced.error()));
  if (mode == Destination::Exact) {
    // Looked at again just before the rename: the copy may have taken long.
    VXL_TRY(check_replaceable(destination));
    VXL_TRY(conversion_jobs::persist_conversion_output(label, id, std::move(*staged), destination));
    return destination;
  }
  std::string chosen;
  auto persisted = conversion_jobs::while_conversion_active(label, id, [&]() -> Result<void> {
    auto committed = VXL_TRY(commit_under_free_name(*staged, *folder, *name));
    chosen = std::move(committed);
    return {};
  });
  if (!persisted) return std::unexpected(persisted.error());
  return chosen;
}

}  // namespace vxl::conversion_files
