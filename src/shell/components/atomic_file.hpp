#pragma once
// Whole-file reads and writes used by the stores and by file access.
//
// Writes replace a file so that a crash at any moment leaves either the old or the new
// content: the bytes go to a platform::StagedFile beside the target, named
// ".<name>.<pid>-<n>.tmp", which is flushed and renamed over the target; the folder is
// flushed last.
//
// Reads accept regular files only, and find that out without blocking: opening a FIFO for
// reading would otherwise wait for a writer forever.
#include <expected>
#include <string>
#include <string_view>

#include "platform/staged_file.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

struct IoError {
  int code = 0;         // errno, or 0 when the refusal is ours
  std::string message;  // one sentence for the user
};

// "<reason>: <path>", the reason being the system's text for errno.
std::string io_text(int code, std::string_view path);

// The replacement of one file, written in pieces. Dropped without `commit`, it leaves the
// target untouched and removes its temporary file.
class AtomicWriter {
 public:
  // Creates missing parent folders. `mode` applies when the target does not exist yet, or
  // always with `force_mode`; otherwise the target's mode is kept.
  [[nodiscard]] static Result<AtomicWriter, IoError> begin(const std::string& path, unsigned mode = 0644,
                                                           bool force_mode = false);
  AtomicWriter(AtomicWriter&& other) noexcept;
  ~AtomicWriter();

  [[nodiscard]] Result<void, IoError> write(std::string_view bytes);
  // Copies the rest of an open file.
  [[nodiscard]] Result<void, IoError> copy_from(int fd);
  [[nodiscard]] Result<void, IoError> commit();

 private:
  AtomicWriter(std::string path, platform::StagedFile staged);
  std::string m_path;
  platform::StagedFile m_staged;
};

[[nodiscard]] Result<void> write_file_atomically(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Creates the folder and its missing parents.
[[nodiscard]] Result<void, IoError> make_folders(const std::string& path, unsigned mode = 0755);

// Opens a regular file for reading without blocking on FIFOs; anything else is refused with
// "<path> is not a regular file". Links are followed.
[[nodiscard]] Result<platform::UniqueFd, IoError> open_regular_for_reading(const std::string& path);

// The whole content of a regular file.
[[nodiscard]] Result<std::string, IoError> read_regular_file(const std::string& path);

}  // namespace vxl::shell
