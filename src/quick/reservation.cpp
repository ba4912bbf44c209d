/*
 * Finds an unused name by creating the file or folder on disk, then tracks it in `reservations`
 * until it is released or discarded. Reserving probes the disk before it takes the lock: the
 * exclusive create, not the lock, settles a race for a name. Releasing drops the entry and keeps
 * the file, while discarding first tries to remove the placeholder. Whenever the map changes,
 * `record` runs under the same lock and passes on the whole set, so the signal table and the
 * durable record follow the map.
 */
#include "quick/reservation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "conversion_files/folder_probe.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/utf8.hpp"
#include "quick/background.hpp"
#include "quick/batching.hpp"
#include "quick/signal_cleanup.hpp"
#include "platform/result.hpp"

namespace vxl::quick {

namespace {

// None when any component is missing, as with a candidate name that is still free. Given a null
// buffer, realpath allocates the result itself, hence the `free` deleter.
std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Comparing resolved paths also catches a candidate that is a link to the source. When either path
// does not resolve, only equal bytes count as the source.
bool is_source(const std::string& candidate, const std::string& source) {
  auto a = real_path(candidate);
  auto b = real_path(source);
  if (a && b) return *a == *b;
  return candidate == source;
}

enum class Made { Created, Exists, Failed };

// mkdir and O_EXCL both refuse a name that is taken, even by a dangling link, so nothing existing
// is opened or truncated. `error` is set only when nothing was created.
Made create_placeholder(const std::string& path, bool folder, int& error) {
  if (folder) {
    if (::mkdir(path.c_str(), 0777) == 0) return Made::Created;
  } else {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      return Made::Created;
    }
  }
  error = errno;
  return error == EEXIST ? Made::Exists : Made::Failed;
}

// Hands this process's placeholders to the signal handler's table and writes them to the
// record; `reservations` is held by the caller.
void record(QuickState& state, const Reservations& reservations) {
  std::vector<Placeholder> placeholders;
  placeholders.reserve(reservations.size());
  for (const auto& [key, reserved] : reservations) placeholders.push_back(reserved.placeholder);
  keep_for_signals(placeholders);
  state.record.save(placeholders);
}

}  // namespace

// The leading slash is put in before the loop, and `first` keeps a second one from following it:
// "/out//a.png" becomes "/", then "out", then "/a.png". A relative path stays relative.
std::string path_key(std::string_view path) {
  std::string key = path.starts_with('/') ? "/" : "";
  bool first = true;
  for (auto part : platform::path_components(path)) {
    if (!first) key += '/';
    key += part;
    first = false;
  }
  return key;
}

// " .PNG" gives "png"; "tar.gz" is refused for its inner dot and "..." because nothing is left.
// Since a slash is refused too, the extension cannot move a candidate out of the source's folder.
std::optional<std::string> output_extension(std::string_view extension) {
  extension = platform::trim_white_space(extension);
  while (extension.starts_with('.')) extension.remove_prefix(1);
  if (extension.empty()) return std::nullopt;
  std::string out;
  for (char c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::string output_base(std::string_view source, bool compress) {
  std::string stem;
  if (auto name = platform::file_name(source)) {
    std::string_view cut = *name;
    // The extra 1 is the dot: "photo.jpg" has 9 bytes and "jpg" 3, so the first 5, "photo",
    // remain.
    if (auto ext = platform::name_extension(*name)) cut = name->substr(0, name->size() - ext->size() - 1);
    stem = platform::decode_utf8_lossy(cut);
  }
  if (stem.empty()) stem = "converted";
  if (compress) stem += " (compressed)";
  return stem;
}

// With base "photo" and extension "png", number 1 gives "photo.png" and number 2 "photo 2.png". A
// folder has no extension and becomes "photo 2".
std::string output_candidate(std::string_view folder, std::string_view base, int i,
                             const std::optional<std::string>& extension) {
  std::string name(base);
  if (i >= 2) name += " " + std::to_string(i);
  if (extension) name += "." + *extension;
  return platform::join_path(folder, name);
}

Result<Json> quick_reserve_output(shell::App& app, std::string_view label, const ReserveRequest& request) {
  auto extension = output_extension(request.extension);
  if (!extension) return std::unexpected(std::string("Unsupported output format"));
  auto folder = platform::parent_of(request.source);
  if (!folder || folder->empty() || !request.source.starts_with('/'))
    return std::unexpected(std::string("The original file has no folder"));
  // Names are only made beside a file that exists: otherwise any page could have empty files
  // created, and let into the scope, wherever it likes.
  struct stat info {};
  // stat follows links, so a link to a regular file is accepted as a source.
  if (::stat(request.source.c_str(), &info) != 0)
    return std::unexpected(
        conversion_files::access_error_text(request.source, {errno, platform::last_os_error_text()}));
  if (!S_ISREG(info.st_mode))
    return std::unexpected(conversion_files::access_error_text(request.source, {0, "This is not a regular file"}));

  std::string base = output_base(request.source, request.compress);
  // The extension of a folder request has been checked above like any other, but does not become
  // part of its name.
  std::optional<std::string> suffix = request.folder ? std::nullopt : extension;
  std::optional<std::string> reserved;
  // Converting "/out/a.png" to png skips number 1, the source itself, and tries "/out/a 2.png". A
  // taken name moves on to the next number; any other error, such as a folder without write
  // permission, ends the search at once.
  for (int i = 1; i <= kMaxNameNumber && !reserved; ++i) {
    auto candidate = output_candidate(*folder, base, i, suffix);
    if (is_source(candidate, request.source)) continue;
    int error = 0;
    switch (create_placeholder(candidate, request.folder, error)) {
      case Made::Created: reserved = std::move(candidate); break;
      case Made::Exists: break;
      case Made::Failed: return std::unexpected(platform::os_error_text(error));
    }
  }
  if (!reserved) return std::unexpected(std::string("Couldn't find a free name for the converted file"));
  auto& state = quick_state(app);
  // `allow` may be unset, as in a default `QuickDesktop`, and calling an empty std::function would
  // throw.
  if (state.desktop.allow) state.desktop.allow(*reserved, request.folder);
  // Known by what was made, so that only this very placeholder is ever removed.
  Placeholder placeholder{.path = *reserved, .folder = request.folder};
  // If the look-up fails, device and inode stay 0, so `remove_placeholder` finds no match and
  // leaves the path alone.
  if (auto made = placeholder_at(*reserved)) placeholder = *made;
  {
    auto reservations = hold(state.reservations);
    // An entry may already have this key if its placeholder was removed or renamed outside the
    // program. The new one replaces it, because its device and inode are the ones now on disk.
    reservations->insert_or_assign(path_key(*reserved),
                                   ReservedOutput{request.source, std::string(label), std::move(placeholder)});
    record(state, *reservations);
  }
  Json answer = Json::object();
  answer["path"] = *reserved;
  answer["source"] = request.source;
  return answer;
}

// The entry is moved out and the lock dropped at the end of the block, before `note_saved_result`
// runs, since no two parts of the state may be held at once. A second release of the same path
// finds no entry and reports nothing.
void quick_release_output(shell::App& app, const std::string& path) {
  auto& state = quick_state(app);
  std::optional<ReservedOutput> released;
  {
    auto reservations = hold(state.reservations);
    if (auto found = reservations->find(path_key(path)); found != reservations->end()) {
      released = std::move(found->second);
      reservations->erase(found);
      record(state, *reservations);
    }
  }
  // A name is released once its result is in it (a failed one is discarded first).
  if (released) note_saved_result(app, released->label, released->source);
}

// The entry is dropped even when the placeholder stays because it was filled or replaced; from
// then on the file is no longer tracked.
void quick_discard_output(shell::App& app, const std::string& path) {
  auto& state = quick_state(app);
  auto reservations = hold(state.reservations);
  auto found = reservations->find(path_key(path));
  if (found == reservations->end()) return;
  // Removed before the record changes: a record may name a placeholder that is gone, never
  // miss one that is there.
  (void)remove_placeholder(found->second.placeholder);
  reservations->erase(found);
  record(state, *reservations);
}

// Without a label every entry matches. `erase` returns the next entry, so the loop steps forward
// itself only past entries it keeps, and the record is rewritten once at the end, not for each
// removal.
void discard_outputs_of(shell::App& app, std::optional<std::string_view> label) {
  auto& state = quick_state(app);
  auto reservations = hold(state.reservations);
  bool changed = false;
  for (auto it = reservations->begin(); it != reservations->end();) {
    if (label && it->second.label != *label) {
      ++it;
      continue;
    }
    (void)remove_placeholder(it->second.placeholder);
    it = reservations->erase(it);
    changed = true;
  }
  if (changed) record(state, *reservations);
}

// The map is keyed by output, so finding a source takes a scan. The answer is the path as it was
// spelled in the reservation, which may differ from `source`; with several outputs of one source,
// the first by output key decides.
std::optional<std::string> reserved_source_exists(shell::App& app, std::string_view source) {
  auto key = path_key(source);
  auto reservations = hold(quick_state(app).reservations);
  for (const auto& [output, reserved] : *reservations)
    if (path_key(reserved.source) == key) return reserved.source;
  return std::nullopt;
}

}  // namespace vxl::quick
