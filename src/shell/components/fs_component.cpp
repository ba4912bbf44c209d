// plugin:fs|… — file access within the window's scopes. Every path is made canonical and
// checked before anything touches the file; the operation then works on the canonical path,
// so a link swapped in later inside an allowed folder cannot redirect it.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/staged_file.hpp"
#include "platform/utf8.hpp"
#include "shell/components/atomic_file.hpp"
#include "shell/components/binary_channel.hpp"
#include "shell/components/file_scope.hpp"
#include "shell/components/registration.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

using FsResult = Result<Json, ChannelFailure>;

// ENOENT and ENOTDIR both mean that nothing lies at the path, so they become 404; a refused
// permission or a full disk stays 500. Callers hand over errno as the argument before a later call
// can overwrite it.
ChannelFailure io_failure(int code, std::string_view path) {
  int status = (code == ENOENT || code == ENOTDIR) ? 404 : 500;
  return {status, io_text(code, path)};
}

// For failures that already carry their full text, so no path is needed. A code of 0 means that no
// system error number belongs to the failure, which then counts as 500.
ChannelFailure io_failure(const IoError& error) {
  if (error.code == 0) return {500, error.message};
  int status = (error.code == ENOENT || error.code == ENOTDIR) ? 404 : 500;
  return {status, error.message};
}

// Binds a text argument, then checks it as a path of the operation.
Result<std::string, ChannelFailure> checked_path(const Call& call, std::string_view key,
                                                 FinalLink final_link = FinalLink::Follow) {
  // `key` names the argument, not the operation: the scope is looked up under call.command(), so
  // rename checks "oldPath" and "newPath" against the same scope. An argument that does not bind
  // ends here, before any scope is consulted.
  auto path = call.text(key);
  if (!path) return std::unexpected(bad_arguments(path.error()));
  auto checked = call.app().state<FileAccess>().check(call.label(), call.command(), *path, final_link);
  // The scope check's own status (400 or 403) is passed on unchanged, so the binary channel can
  // tell a malformed path from a forbidden one.
  if (!checked) return std::unexpected(ChannelFailure{checked.error().status, checked.error().message});
  return *checked;
}

// Two layers are unpacked: the outer one fails when the argument has the wrong type, the inner one
// is empty when it was left out. Only the second case yields `fallback`.
Result<bool, ChannelFailure> optional_flag(const Call& call, std::string_view key, bool fallback) {
  auto value = call.optional_boolean(key);
  if (!value) return std::unexpected(bad_arguments(value.error()));
  return value->value_or(fallback);
}

// The defaults describe a plain save: create the file if needed, replace what it held.
// `create_new` outranks `create`, and `mode` matters for append only when the file is created by
// that call.
struct WriteOptions {
  bool append = false;
  bool create = true;
  bool create_new = false;
  unsigned mode = 0644;
};

// Reads the optional "options" argument. Absent or null gives the defaults, and so does each field
// that is absent or null; names not looked up here are ignored.
Result<WriteOptions, ChannelFailure> write_options(const Call& call) {
  WriteOptions out;
  auto given = call.optional_value("options");
  if (!given) return std::unexpected(bad_arguments(given.error()));
  if (!*given || (*given)->is_null()) return out;
  const Json& o = **given;
  // A wrong field is reported under the argument name "options", with the offending value's type
  // and what was expected in its place.
  auto refuse = [&](const Json& v, std::string_view expected) {
    return std::unexpected(bad_arguments(call.mismatch("options", invalid_type(v, expected))));
  };
  if (!o.is_object()) return refuse(o, "struct WriteOptions");
  // Each name is paired with the address of its field, so a flag that is skipped keeps the default
  // set in WriteOptions.
  for (auto [name, flag] :
       {std::pair{"append", &out.append}, std::pair{"create", &out.create}, std::pair{"createNew", &out.create_new}}) {
    auto it = o.find(name);
    if (it == o.end() || it->is_null()) continue;
    if (!it->is_boolean()) return refuse(*it, "a boolean");
    *flag = it->get<bool>();
  }
  if (auto it = o.find("mode"); it != o.end() && !it->is_null()) {
    // The range is tested on the full 64-bit value, so the cast below cannot cut anything off. 420
    // (octal 0644) and 4095 (octal 07777) pass; 4096, -1 and 1.5 are refused.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 07777) return refuse(*it, "u32 mode bits");
    out.mode = static_cast<unsigned>(it->get<std::uint64_t>());
  }
  return out;
}

// Writes in place for append and createNew, where no old content is to be replaced; the other
// cases go through AtomicWriter. `options.create` is honoured on both ways.
Result<void, ChannelFailure> write_contents(const std::string& path, std::string_view bytes,
                                            const WriteOptions& options) {
  if (options.create_new || options.append) {
    // O_NOFOLLOW makes the open fail if the last part is a link by now. O_NONBLOCK keeps the open
    // from waiting forever on a named pipe that has no reader.
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    // O_EXCL makes the open fail when anything already has this name, and the kernel does the test
    // and the creation as one step. With neither flag set, appending to a missing file fails with
    // ENOENT.
    if (options.create_new)
      flags |= O_CREAT | O_EXCL;
    else if (options.create)
      flags |= O_CREAT;
    // O_TRUNC is reached only with createNew, because this branch needs one of the two options;
    // the file is then new and empty anyway.
    if (options.append)
      flags |= O_APPEND;
    else
      flags |= O_TRUNC;
    platform::UniqueFd fd(::open(path.c_str(), flags, options.mode));
    if (!fd) return std::unexpected(io_failure(errno, path));
    // The type is asked of the open descriptor, not of the path, so the object that is checked is
    // the one that gets written.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
      return std::unexpected(ChannelFailure{500, fmt::format("{} is not a regular file", path)});
    if (auto w = platform::write_all(fd.get(), bytes); !w) return std::unexpected(io_failure(w.error(), path));
    // Some file systems report a failed write only on close, so success is answered only after the
    // close has worked.
    if (!fd.close()) return std::unexpected(io_failure(errno, path));
    return {};
  }
  // Replacing: the new content goes in beside the file and is renamed over it, so a crash
  // never leaves half a file.
  struct stat st {};
  // Replacing by rename would also create a missing file. With `create` off, the file must
  // therefore be shown to exist first; a missing one ends as 404.
  if (!options.create && ::stat(path.c_str(), &st) != 0) return std::unexpected(io_failure(errno, path));
  auto writer = AtomicWriter::begin(path, options.mode);
  if (!writer) return std::unexpected(io_failure(writer.error()));
  if (auto w = writer->write(bytes); !w) return std::unexpected(io_failure(w.error()));
  if (auto c = writer->commit(); !c) return std::unexpected(io_failure(c.error()));
  return {};
}

// Milliseconds since the epoch: 1700000000 s and 123456789 ns give 1700000000123. A time of
// exactly zero is taken as unknown and becomes null. The cast comes before the multiplication so
// that it is done in 64 bits.
Json time_ms(const struct timespec& t) {
  if (t.tv_sec == 0 && t.tv_nsec == 0) return nullptr;
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Shared by stat and lstat. statx is used because it can also report the birth time, which plain
// stat does not have.
FsResult file_info(const std::string& path, bool follow) {
  struct statx sx {};
  int flags = AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
  if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return std::unexpected(io_failure(errno, path));
  auto ts = [](const struct statx_timestamp& t) { return timespec{t.tv_sec, static_cast<long>(t.tv_nsec)}; };
  unsigned mode = sx.stx_mode;
  Json out = Json::object();
  out["isFile"] = S_ISREG(mode);
  out["isDirectory"] = S_ISDIR(mode);
  // Can be true only when `follow` is false; otherwise the kernel has already stepped through the
  // link.
  out["isSymlink"] = S_ISLNK(mode);
  out["size"] = sx.stx_size;
  out["mtime"] = time_ms(ts(sx.stx_mtime));
  out["atime"] = time_ms(ts(sx.stx_atime));
  // A file system without birth times leaves this bit out of the returned mask, and the field must
  // then not be read as a time.
  out["birthtime"] = (sx.stx_mask & STATX_BTIME) ? time_ms(ts(sx.stx_btime)) : Json(nullptr);
  // The mask drops the file type and keeps the permission bits: octal 0100644 becomes 0644, sent
  // as 420.
  out["mode"] = mode & 07777;
  out["uid"] = sx.stx_uid;
  out["gid"] = sx.stx_gid;
  // True only when owner, group and others all lack the write bit: 0444 is read-only, 0644 is not.
  // It does not tell whether this process may write.
  out["readonly"] = (mode & 0222) == 0;
  return out;
}

FsResult list_folder(const std::string& path) {
  // O_DIRECTORY refuses anything but a folder at the open itself, so no separate type check is
  // needed.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::unexpected(io_failure(errno, path));
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd.get()));
  if (!dir) return std::unexpected(io_failure(errno, path));
  // After fdopendir succeeds, the DIR owns the descriptor and closedir closes it. Releasing
  // earlier would leak it when fdopendir fails; not releasing would close it twice.
  fd.release();
  Json out = Json::array();
  while (auto* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat own {};
    bool link = false, file = false, folder = false;
    // Looked up relative to the open folder, so the answers belong to that folder even if its path
    // changes meanwhile. An entry that vanishes before this call is still listed, with all three
    // flags false.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
      // Taken from the entry itself, before the target is examined: a link to a folder reports
      // both isSymlink and isDirectory.
      link = S_ISLNK(own.st_mode);
      struct stat target = own;
      // A link reports what it points to; a dangling one is neither.
      if (link && ::fstatat(::dirfd(dir.get()), entry->d_name, &target, 0) != 0) target.st_mode = 0;
      file = S_ISREG(target.st_mode);
      folder = S_ISDIR(target.st_mode);
    }
    // Names on disk are plain bytes, while JSON text must be UTF-8, hence the lossy decoding.
    out.push_back(
        {{"name", platform::decode_utf8_lossy(name)}, {"isFile", file}, {"isDirectory", folder}, {"isSymlink", link}});
  }
  return out;
}

FsResult remove_entry(const std::string& path, bool recursive) {
  struct stat st {};
  // lstat, so that a link to a folder counts as a link and reaches unlink below, even with
  // `recursive` set; the folder behind it stays.
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(io_failure(errno, path));
  if (S_ISDIR(st.st_mode)) {
    if (recursive) {
      // remove_all removes links found inside, never what they point to.
      std::error_code error;
      // The overload with an error code reports a failure instead of throwing. What was removed
      // before the failure stays removed.
      std::filesystem::remove_all(path, error);
      if (error) return std::unexpected(io_failure(error.value(), path));
      return nullptr;
    }
    // Without `recursive`, a folder must be empty: rmdir fails on one that still has entries.
    if (::rmdir(path.c_str()) != 0) return std::unexpected(io_failure(errno, path));
    return nullptr;
  }
  if (::unlink(path.c_str()) != 0) return std::unexpected(io_failure(errno, path));
  return nullptr;
}

FsResult copy_contents(const std::string& from, const std::string& to) {
  // The source is opened before the writer begins, so a missing or unreadable source ends the copy
  // before the destination is touched.
  auto source = open_regular_for_reading(from);
  if (!source) return std::unexpected(io_failure(source.error()));
  struct stat st {};
  ::fstat(source->get(), &st);
  // The source's permission bits go along with the copy: octal 0100755 is passed on as 0755.
  auto writer = AtomicWriter::begin(to, st.st_mode & 07777, true);
  if (!writer) return std::unexpected(io_failure(writer.error()));
  if (auto c = writer->copy_from(source->get()); !c) return std::unexpected(io_failure(c.error()));
  if (auto c = writer->commit(); !c) return std::unexpected(io_failure(c.error()));
  return nullptr;
}

// Cuts the file to `length` bytes or, when it is shorter, extends it with zero bytes. There is no
// O_CREAT, so a missing file is a failure.
FsResult truncate_file(const std::string& path, std::uint64_t length) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::unexpected(io_failure(errno, path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(ChannelFailure{500, fmt::format("{} is not a regular file", path)});
  if (::ftruncate(fd.get(), static_cast<off_t>(length)) != 0) return std::unexpected(io_failure(errno, path));
  return nullptr;
}

// The text of a failure is all the page sees through the message bridge.
Body body(std::function<FsResult(Call&)> f) {
  // Turns a handler with a status into the form the component table takes. The status is dropped
  // here; the two binary operations below are registered without this wrapper and keep theirs.
  return [f = std::move(f)](Call& call) -> Result<Json> {
    auto result = f(call);
    if (!result) return std::unexpected(std::move(result.error().message));
    return std::move(*result);
  };
}

}  // namespace

// Each handler checks its paths before it touches the disk, and VXL_TRY leaves the handler at the
// first failure. Whether a path follows a final link must fit the system call used on it, so the
// two have to be changed together.
void register_fs_operations(Shell& shell) {
  auto& table = shell.components();

  table.add("plugin:fs|exists", Mode::Async, body([](Call& call) -> FsResult {
              auto path = VXL_TRY(checked_path(call, "path", FinalLink::Keep));
              struct stat st {};
              // lstat makes a dangling link count as existing. Only "not there" becomes false;
              // other errors stay failures because they leave the question open, and a path
              // outside the scopes fails too.
              if (::lstat(path.c_str(), &st) == 0) return true;
              if (errno == ENOENT || errno == ENOTDIR) return false;
              return std::unexpected(io_failure(errno, path));
            }));
  table.add("plugin:fs|stat", Mode::Async,
            body([](Call& call) -> FsResult { return file_info(VXL_TRY(checked_path(call, "path")), true); }));
  // Both halves are needed: with FinalLink::Follow the path would already name the target, and the
  // link could no longer be seen.
  table.add("plugin:fs|lstat", Mode::Async, body([](Call& call) -> FsResult {
              return file_info(VXL_TRY(checked_path(call, "path", FinalLink::Keep)), false);
            }));
  table.add("plugin:fs|read_text_file", Mode::Async, body([](Call& call) -> FsResult {
              auto path = VXL_TRY(checked_path(call, "path"));
              auto bytes = read_regular_file(path);
              if (!bytes) return std::unexpected(io_failure(bytes.error()));
              // Invalid bytes do not make the read fail but are not preserved either; read_file
              // returns the exact bytes.
              return platform::decode_utf8_lossy(*bytes);
            }));
  table.add("plugin:fs|write_text_file", Mode::Async, body([](Call& call) -> FsResult {
              auto path = VXL_TRY(checked_path(call, "path"));
              auto contents = call.text("contents");
              if (!contents) return std::unexpected(bad_arguments(contents.error()));
              // The contents and options are bound before the write begins, so a bad argument
              // leaves the file as it was.
              auto options = VXL_TRY(write_options(call));
              VXL_TRY(write_contents(path, *contents, options));
              return nullptr;
            }));
  table.add("plugin:fs|mkdir", Mode::Async, body([](Call& call) -> FsResult {
              auto path = VXL_TRY(checked_path(call, "path"));
              auto recursive = VXL_TRY(optional_flag(call, "recursive", false));
              auto mode = call.optional_count("mode");
              if (!mode) return std::unexpected(bad_arguments(mode.error()));
              // Extra bits are masked off here, not refused as in write_options: 4589 (octal
              // 010755) is used as 493 (octal 0755).
              unsigned bits = static_cast<unsigned>(mode->value_or(0755) & 07777);
              if (recursive) {
                if (auto made = make_folders(path, bits); !made) return std::unexpected(io_failure(made.error()));
                return nullptr;
              }
              // A single mkdir fails when the parent is missing or the name is already taken.
              if (::mkdir(path.c_str(), bits) != 0) return std::unexpected(io_failure(errno, path));
              return nullptr;
            }));
  table.add("plugin:fs|remove", Mode::Async, body([](Call& call) -> FsResult {
              auto path = VXL_TRY(checked_path(call, "path", FinalLink::Keep));
              auto recursive = VXL_TRY(optional_flag(call, "recursive", false));
              return remove_entry(path, recursive);
            }));
  table.add("plugin:fs|read_dir", Mode::Async,
            body([](Call& call) -> FsResult { return list_folder(VXL_TRY(checked_path(call, "path"))); }));
  table.add("plugin:fs|rename", Mode::Async, body([](Call& call) -> FsResult {
              auto from = VXL_TRY(checked_path(call, "oldPath", FinalLink::Keep));
              auto to = VXL_TRY(checked_path(call, "newPath", FinalLink::Keep));
              // Both ends have passed the scope check by now. An existing file at the destination
              // is replaced, and a move to another file system fails, since nothing here falls
              // back to copying.
              if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(io_failure(errno, from));
              return nullptr;
            }));
  table.add("plugin:fs|copy_file", Mode::Async, body([](Call& call) -> FsResult {
              auto from = VXL_TRY(checked_path(call, "fromPath"));
              auto to = VXL_TRY(checked_path(call, "toPath"));
              return copy_contents(from, to);
            }));
  table.add("plugin:fs|truncate", Mode::Async, body([](Call& call) -> FsResult {
              auto path = VXL_TRY(checked_path(call, "path"));
              auto length = call.optional_count("len");
              if (!length) return std::unexpected(bad_arguments(length.error()));
              // Without "len" the file is emptied.
              return truncate_file(path, length->value_or(0));
            }));

  // Contents travel over the binary channel only.
  auto& binary = shell.states().has<BinaryOperations>() ? shell.states().get<BinaryOperations>()
                                                        : shell.states().manage<BinaryOperations>();
  binary.add("plugin:fs|read_file", "GET", [](Call& call, std::string&) -> Result<std::string, ChannelFailure> {
    auto path = VXL_TRY(checked_path(call, "path"));
    auto bytes = read_regular_file(path);
    if (!bytes) return std::unexpected(io_failure(bytes.error()));
    return std::move(*bytes);
  });
  // The request body is the file content as raw bytes; the path and options are bound from the
  // call, as in write_text_file.
  binary.add("plugin:fs|write_file", "POST", [](Call& call, std::string& bytes) -> Result<std::string, ChannelFailure> {
    auto path = VXL_TRY(checked_path(call, "path"));
    auto options = VXL_TRY(write_options(call));
    VXL_TRY(write_contents(path, bytes, options));
    return std::string();
  });
}

}  // namespace vxl::shell
