#pragma once
// Writing beside, then renaming: every file the program replaces or creates for the user is
// written under a staging name in the destination's own folder (a rename never crosses file
// systems), flushed to the disk, renamed into place in one step and the folder flushed after,
// so a reader, or a crash at any moment, sees the old file or the whole new one, never part.
//
// A StagedFile owns its staging file: created exclusively (an existing name is never opened
// and a link is never followed), it is removed by the destructor unless it was committed or
// handed on with release().
#include <sys/types.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::platform {

struct StagingFailure {
  int error = 0;     // errno of the failed creation; 0 when every name was taken
  std::string path;  // the attempted file, or the folder when every name was taken
};

struct StagingOptions {
  std::string folder;
  // The name of each attempt; a name that exists already draws the next one.
  std::function<std::string()> next_name;
  int attempts = 1;
  mode_t mode = 0600;  // before the umask
};

enum class Replace { Existing, Never };
// Flush::None: renamed without waiting for the disk, for bookkeeping that a crash of the program
// must not lose but a power cut may (it then costs only what the file would have saved).
enum class Flush { ToDisk, None };

class StagedFile {
 public:
  [[nodiscard]] static Result<StagedFile, StagingFailure> create(const StagingOptions& options);

  StagedFile(UniqueFd fd, std::string path) : m_fd(std::move(fd)), m_path(std::move(path)) {}
  StagedFile(StagedFile&& other) noexcept : m_fd(std::move(other.m_fd)), m_path(std::exchange(other.m_path, {})) {}
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // Removes the staging file unless it was committed or released.
  ~StagedFile();

  int fd() const { return m_fd.get(); }
  const std::string& path() const { return m_path; }

  // Every byte, short writes and interruptions retried. The error is the errno value.
  [[nodiscard]] Result<void, int> write(std::string_view bytes);
  // Flushes the content to the disk.
  [[nodiscard]] Result<void, int> sync();
  // Flushes and closes the file, renames it onto `destination` (Replace::Never: fails with
  // EEXIST rather than replace a file) and flushes the folder (neither flush with Flush::None).
  // On failure the staging file is still ours: it can be committed again, or goes with the
  // destructor. The error is the errno value.
  [[nodiscard]] Result<void, int> commit(const std::string& destination, Replace replace = Replace::Existing,
                                         Flush flush = Flush::ToDisk);
  // The file is no longer ours to delete (another owner renames or removes it).
  void release();
  // Hands the descriptor and the path on; the file is no longer ours to delete.
  std::pair<UniqueFd, std::string> into_parts() &&;

 private:
  UniqueFd m_fd;
  std::string m_path;
};

// Writes every byte, retrying short writes and interruptions. The error is the errno value.
[[nodiscard]] Result<void, int> write_all(int fd, std::string_view bytes);
// Moves a damaged file (whatever it is: text, folder, FIFO; never opened) to the first free name
// of "<file>.corrupt", "<file>.corrupt-1", ... up to "<file>.corrupt-999", so that a copy set
// aside earlier is never replaced, and answers the name it took. The error is the errno value,
// 0 when every name is taken.
[[nodiscard]] Result<std::string, int> set_aside(const std::string& path);

// Flushes a folder's entries (a rename into it is durable only then); errors are ignored,
// as some file systems cannot flush a folder.
void sync_folder(const std::string& folder);

}  // namespace vxl::platform
