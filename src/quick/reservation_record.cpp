/*
 * Stores the reserved placeholders of a process as JSON and, at a later start, clears what ended
 * processes left. `save` replaces this process's file as a whole, so a reader finds the old set or
 * the new one, not a mixture. `remove_abandoned_reservations` skips records of live processes and
 * hands the entries of the others to `remove_placeholder`, which checks each against the disk
 * again, because a record may be out of date. Boot id and pid are stored together since a pid can
 * be used again after a restart.
 */
#include "quick/reservation_record.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>

#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/process_tree.hpp"
#include "platform/random_names.hpp"
#include "platform/staged_file.hpp"
#include "platform/unique_fd.hpp"
#include "shell/json.hpp"
#include "shell/log.hpp"

namespace vxl::quick {

namespace {

constexpr std::string_view kRecordFolder = "quick-reservations";
constexpr std::string_view kRecordSuffix = ".json";
// A record lists a batch's names; anything larger was not written by us.
constexpr std::size_t kRecordLimit = 8 << 20;

std::string record_folder_in(const std::string& folder) { return platform::join_path(folder, kRecordFolder); }

// Device and inode are written as unsigned numbers because `from_json` accepts no other kind.
Json to_json(const Placeholder& placeholder) {
  return Json{{"path", placeholder.path},
              {"device", static_cast<std::uint64_t>(placeholder.device)},
              {"inode", static_cast<std::uint64_t>(placeholder.inode)},
              {"folder", placeholder.folder}};
}

// A missing or mistyped member rejects this entry alone; the caller goes on with the rest of the
// record.
std::optional<Placeholder> from_json(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto path = entry.find("path");
  auto device = entry.find("device");
  auto inode = entry.find("inode");
  auto folder = entry.find("folder");
  if (path == entry.end() || !path->is_string() || device == entry.end() || !device->is_number_unsigned() ||
      inode == entry.end() || !inode->is_number_unsigned() || folder == entry.end() || !folder->is_boolean())
    return std::nullopt;
  Placeholder placeholder{.path = path->get<std::string>(),
                          .device = static_cast<dev_t>(device->get<std::uint64_t>()),
                          .inode = static_cast<ino_t>(inode->get<std::uint64_t>()),
                          .folder = folder->get<bool>()};
  // A relative path would be looked up from the working folder of the process now starting, not of
  // the one that wrote it.
  if (!placeholder.path.starts_with('/')) return std::nullopt;
  return placeholder;
}

// The checks are made on the open descriptor, so they hold for the very file that is read.
// O_NONBLOCK keeps the open from waiting on a named pipe, which the regular-file check then
// refuses.
std::optional<std::string> read_bounded(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kRecordLimit)
    return std::nullopt;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  // One read may return less than asked, so reading goes on until the size seen by fstat is
  // reached. A signal only repeats the call; an end of file or an error leaves the shorter text,
  // which the parser then judges.
  while (done < text.size()) {
    ssize_t got = ::read(fd.get(), text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  text.resize(done);
  return text;
}

// A record whose process may still be running: written under this boot by a process that is
// not this one and has not ended.
bool written_by_a_live_process(const Json& record) {
  auto boot = record.find("boot");
  auto pid = record.find("pid");
  // A record that does not name its boot and process counts as abandoned.
  if (boot == record.end() || !boot->is_string() || pid == record.end() || !pid->is_number_integer()) return false;
  if (boot->get<std::string>() != platform::boot_id()) return false;
  auto process = pid->get<std::int64_t>();
  // The range is checked before the cast to pid_t, which could otherwise turn a large number into
  // another process's pid. Under this boot, this process's own pid is taken as reused from an
  // ended one, so the clean-up must run before this process saves a record of its own.
  if (process <= 0 || process > INT32_MAX || process == ::getpid()) return false;
  return !platform::process_has_ended(static_cast<pid_t>(process));
}

}  // namespace

std::optional<Placeholder> placeholder_at(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return std::nullopt;
  return Placeholder{.path = path, .device = st.st_dev, .inode = st.st_ino, .folder = S_ISDIR(st.st_mode)};
}

// A result renamed onto the path brings another inode and is kept; one written in place keeps the
// inode, but its size is no longer 0. False also covers a placeholder that is already gone.
bool remove_placeholder(const Placeholder& placeholder) {
  struct stat st {};
  if (::lstat(placeholder.path.c_str(), &st) != 0) return false;
  if (st.st_dev != placeholder.device || st.st_ino != placeholder.inode) return false;
  // rmdir refuses a folder with content.
  if (placeholder.folder) return S_ISDIR(st.st_mode) && ::rmdir(placeholder.path.c_str()) == 0;
  return S_ISREG(st.st_mode) && st.st_size == 0 && ::unlink(placeholder.path.c_str()) == 0;
}

// Process 4242 writes "4242.json", so running processes do not overwrite each other's records.
// With an empty folder `m_path` stays empty, which turns `save` into a no-op.
ReservationRecord::ReservationRecord(std::string folder) {
  if (!folder.empty())
    m_path = platform::join_path(record_folder_in(folder), std::to_string(::getpid()) + std::string(kRecordSuffix));
}

void ReservationRecord::save(const std::vector<Placeholder>& placeholders) const {
  if (m_path.empty()) return;
  if (placeholders.empty()) {
    // ENOENT is no failure: the set may be empty without a record ever having been written.
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
      shell::logger("app_lib::quick")
          ->warn("Couldn't remove the record of reserved names {}: {}", m_path, platform::last_os_error_text());
    return;
  }
  Json entries = Json::array();
  for (const auto& placeholder : placeholders) entries.push_back(to_json(placeholder));
  Json record{{"boot", platform::boot_id()}, {"pid", static_cast<std::int64_t>(::getpid())}, {"reserved", entries}};
  auto folder = std::string(platform::parent_of(m_path).value_or("/"));
  std::error_code ignored;
  // The error can be ignored because creating the staged file in a missing folder fails next, and
  // that is logged.
  std::filesystem::create_directories(folder, ignored);
  // The staged file lies in the record's own folder, so the rename stays within one file system.
  // Its prefix is the one the clean-up looks for, so a file left by a killed program is found
  // later.
  auto staged = platform::StagedFile::create(
      {.folder = folder, .next_name = [] { return ".record-" + platform::random_alnum(8); }, .attempts = 16});
  auto fail = [&](int error) {
    shell::logger("app_lib::quick")
        ->warn("Couldn't record the reserved names in {}: {}", m_path, platform::os_error_text(error));
  };
  // EEXIST stands in when the failure carries no error number, so that the warning still has a
  // text.
  if (!staged) return fail(staged.error().error ? staged.error().error : EEXIST);
  // File names need not be valid UTF-8, and a strict dump would throw on such bytes.
  if (auto wrote = staged->write(record.dump(-1, ' ', false, Json::error_handler_t::replace)); !wrote)
    return fail(wrote.error());
  // Not flushed: the record must outlive a killed program, which the rename alone gives, and
  // waiting for the disk here would hold up the main thread on every reserved name.
  if (auto committed = staged->commit(m_path, platform::Replace::Existing, platform::Flush::None); !committed)
    return fail(committed.error());
}

std::size_t remove_abandoned_reservations(const std::string& folder) {
  auto records = record_folder_in(folder);
  // Names are gathered first, so no entry is unlinked while readdir is still walking the folder. A
  // missing folder leaves the list empty and the answer 0.
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(records.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name(entry->d_name);
      // A staging file of a record that was never renamed into place holds nothing of use.
      if (name.ends_with(kRecordSuffix) || name.starts_with(".record-")) names.emplace_back(name);
    }
    ::closedir(dir);
  }
  std::size_t removed = 0;
  for (const auto& name : names) {
    auto path = platform::join_path(records, name);
    // Staging files skip this block and are unlinked unread, so what they list is not acted on.
    if (name.ends_with(kRecordSuffix) && !name.starts_with('.')) {
      auto text = read_bounded(path);
      // Parsing without exceptions gives a discarded value for broken text, and an unreadable file
      // gives null. Neither is an object, so the record is unlinked below and no placeholder is
      // touched.
      Json record = text ? Json::parse(*text, nullptr, false) : Json();
      // Skips the unlink as well: the record still belongs to its running process.
      if (record.is_object() && written_by_a_live_process(record)) continue;
      if (auto reserved = record.is_object() ? record.find("reserved") : record.end();
          record.is_object() && reserved != record.end() && reserved->is_array()) {
        // Placeholders go before their record, so if this run is killed in between, the next start
        // can repeat the work; entries already gone answer false and are not counted twice.
        for (const auto& entry : *reserved)
          if (auto placeholder = from_json(entry); placeholder && remove_placeholder(*placeholder)) ++removed;
      }
    }
    ::unlink(path.c_str());
  }
  if (removed > 0)
    shell::logger("app_lib::quick")->info("Removed {} names an earlier run reserved and never filled", removed);
  return removed;
}

}  // namespace vxl::quick
