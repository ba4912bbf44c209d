#include "conversion_files/output_commit.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "conversion_files/staging_file.hpp"
#include "conversion_jobs/registry.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/unique_fd.hpp"

namespace vxl::conversion_files {

std::expected<void, std::string> commit_conversion_file(std::string_view label, std::optional<std::string_view> id,
                                                        const std::string& source, const std::string& destination) {
  auto folder = platform::parent_of(destination);
  if (!folder) return std::unexpected(std::string("Missing destination directory"));
  // The result is the user's file, so it gets the user's usual permissions, not 0600.
  auto staged = create_staging_file(*folder, 0666);
  if (!staged) return std::unexpected(staging_failure_text(staged.error()));
  // From here every early return deletes the staged file and leaves the destination as it was.
  platform::UniqueFd from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!from) return std::unexpected(platform::os_error_text(errno));
  std::vector<char> buffer(kCommitChunk);
  for (;;) {
    if (auto active = conversion_jobs::ensure_conversion_active(label, id); !active) return active;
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
  return conversion_jobs::persist_conversion_output(label, id, std::move(*staged), destination);
}

}  // namespace vxl::conversion_files
