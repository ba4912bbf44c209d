/*
 * Keeps named JSON key-value stores in memory and writes them to files below one folder. Each
 * change to a Store is announced as an event, raises its generation and, with auto-save on, sets a
 * deadline in Stores. A single saver thread waits for the earliest deadline and saves the stores
 * that are due. Locks are taken in the order m_save_mutex, the store's m_mutex, the timer mutex;
 * file reading and writing runs without the store's m_mutex.
 */
#include "shell/components/store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/os_error.hpp"
#include "platform/staged_file.hpp"
#include "shell/components/atomic_file.hpp"
#include "shell/json_limits.hpp"
#include "shell/log.hpp"
#include "shell/path_limits.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

std::shared_ptr<spdlog::logger> logger() { return shell::logger("shell::store"); }

// Sets a damaged store file aside (platform::set_aside); past the last free name the file
// stays where it is and the store is not saved over it.
Result<std::string, IoError> set_aside(const std::string& path) {
  auto aside = platform::set_aside(path);
  if (aside) return *aside;
  // Code 0 means no system error but that the numbered names ran out, so there is no errno text to
  // show.
  if (aside.error() == 0)
    return std::unexpected(IoError{0, fmt::format("every name up to {}.corrupt-999 is taken", path)});
  return std::unexpected(IoError{aside.error(), platform::os_error_text(aside.error())});
}

}  // namespace

// Keeps a reference to `owner` for events and deadlines, so the Stores object must outlive each
// Store handed out.
Store::Store(Stores& owner, std::uint64_t rid, std::string name, std::string path, StoreOptions options)
    : m_owner(owner), m_rid(rid), m_name(std::move(name)), m_path(std::move(path)), m_options(std::move(options)) {}

std::optional<Json> Store::get(std::string_view key) const {
  std::lock_guard lock(m_mutex);
  auto it = m_data.find(key);
  if (it == m_data.end()) return std::nullopt;
  // A copy, so the caller can use the value after the lock is released and others may change the
  // store.
  return it->second;
}

bool Store::has(std::string_view key) const {
  std::lock_guard lock(m_mutex);
  return m_data.find(key) != m_data.end();
}

// Setting a value equal to the old one still sends an event and counts as a change.
void Store::set(std::string_view key, Json value) {
  std::lock_guard lock(m_mutex);
  auto& slot = m_data[std::string(key)];
  slot = std::move(value);
  announce(std::string(key), &slot);
  changed_locked();
}

bool Store::remove(std::string_view key) {
  std::lock_guard lock(m_mutex);
  auto it = m_data.find(key);
  if (it == m_data.end()) return false;
  // The key is copied first, because erasing the entry destroys the text that the event still
  // needs.
  std::string name = it->first;
  m_data.erase(it);
  announce(name, nullptr);
  changed_locked();
  return true;
}

void Store::clear() {
  std::lock_guard lock(m_mutex);
  if (m_data.empty()) return;
  Map old;
  // The entries move out before the events go out, and however many there were, they count as one
  // change. An empty store sends nothing and is not marked for saving.
  old.swap(m_data);
  for (const auto& [key, _] : old) announce(key, nullptr);
  changed_locked();
}

// Sends events only for real differences. With defaults a=1, b=2 and data a=5, c=3 it announces a
// as 1, c as removed and then b as 2, and counts one change. The events must be worked out before
// `next` replaces the data.
void Store::reset() {
  std::lock_guard lock(m_mutex);
  Map next = defaults_map();
  bool any = false;
  for (const auto& [key, value] : m_data) {
    auto it = next.find(key);
    if (it == next.end()) {
      announce(key, nullptr);
      any = true;
    } else if (it->second != value) {
      announce(key, &it->second);
      any = true;
    }
  }
  for (auto& [key, value] : next) {
    if (m_data.find(key) == m_data.end()) {
      announce(key, &value);
      any = true;
    }
  }
  m_data = std::move(next);
  if (any) changed_locked();
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& [key, _] : m_data) out.push_back(key);
  return out;
}

std::vector<Json> Store::values() const {
  std::lock_guard lock(m_mutex);
  std::vector<Json> out;
  for (const auto& [_, value] : m_data) out.push_back(value);
  return out;
}

std::vector<std::pair<std::string, Json>> Store::entries() const {
  std::lock_guard lock(m_mutex);
  return {m_data.begin(), m_data.end()};
}

std::size_t Store::length() const {
  std::lock_guard lock(m_mutex);
  return m_data.size();
}

void Store::announce(const std::string& key, const Json* value) {
  // Under the store's lock, so that the events of two racing changes go out in the order
  // the changes were made; emitting only queues the event.
  if (!m_owner.m_emit) return;
  Json payload = Json::object();
  payload["resource"] = m_rid;
  payload["key"] = key;
  // Tells a removed key from one whose stored value is null, since "value" is null for both.
  payload["exists"] = value != nullptr;
  payload["value"] = value ? *value : Json(nullptr);
  m_owner.m_emit(payload);
}

// The caller must hold m_mutex, which guards the generation. The store has unsaved changes while
// m_generation differs from m_saved_generation.
void Store::changed_locked() {
  ++m_generation;
  if (m_options.auto_save) m_owner.schedule(*this, *m_options.auto_save);
}

Store::Map Store::defaults_map() const {
  Map out;
  for (const auto& [key, value] : m_options.defaults.items()) out[key] = value;
  return out;
}

// Starts from the defaults and lays the file's keys over them, so a key missing from the file
// keeps its default. The caller must hold m_save_mutex, or be the only one to know the store, as
// in open, because m_damaged_in_place changes here.
Result<Store::Map> Store::read_file() {
  Map out = defaults_map();
  m_damaged_in_place.reset();
  auto bytes = read_regular_file(m_path);
  if (!bytes) {
    // No file yet is the normal first start and not an error. Other system errors are passed on,
    // so that an unreadable file is not mistaken for an empty store.
    if (bytes.error().code == ENOENT) return out;
    // A folder or a FIFO in the file's place: damaged like a file cut short, and set aside
    // the same way (the FIFO was opened without waiting for a writer and never read).
    if (bytes.error().code == 0) {
      keep_damaged_file(bytes.error().message);
      return out;
    }
    return std::unexpected(bytes.error().message);
  }
  auto parsed = parse_json(*bytes);
  if (!parsed || !parsed->is_object()) {
    keep_damaged_file(fmt::format("{} is not a JSON object", m_path));
    return out;
  }
  for (auto& [key, value] : parsed->items()) out[key] = std::move(value);
  return out;
}

void Store::keep_damaged_file(const std::string& why) {
  // Keep what was there for the user to recover; the next save would overwrite it.
  auto aside = set_aside(m_path);
  if (aside) {
    logger()->warn("{}; kept as {}", why, *aside);
    return;
  }
  // Until it can be moved, no save may replace it.
  m_damaged_in_place = aside.error().message;
  logger()->error("{}; it could not be set aside ({}), so it is not saved over", why, aside.error().message);
}

// m_save_mutex is held throughout, so two saves can't write the same file at once. m_mutex is held
// only while the data is copied, so a slow disk does not block readers or changes.
Result<void> Store::save() {
  std::lock_guard saving(m_save_mutex);
  Json document = Json::object();
  std::uint64_t generation;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& [key, value] : m_data) document[key] = value;
    // Taken together with the copy: if generation 5 is being written and a change makes it 6, only
    // 5 is marked as saved and the store stays dirty.
    generation = m_generation;
  }
  if (m_damaged_in_place) {
    // The folder may have become writable since: try again before writing.
    auto aside = set_aside(m_path);
    // ENOENT means the damaged file is gone, so there is nothing left to protect and the save may
    // go on.
    if (!aside && aside.error().code != ENOENT) {
      auto why = fmt::format("Couldn’t save {}: the damaged {} could not be set aside ({})", m_name, m_path,
                             aside.error().message);
      logger()->error("{}", why);
      return std::unexpected(why);
    }
    if (aside) logger()->warn("{} is damaged; kept as {}", m_path, *aside);
    m_damaged_in_place.reset();
  }
  // Compact: indented output grows with the square of a value's nesting depth.
  auto written = write_file_atomically(m_path, document.dump() + "\n");
  if (!written) return std::unexpected(fmt::format("Couldn’t save {}: {}", m_name, written.error()));
  std::lock_guard lock(m_mutex);
  if (generation > m_saved_generation) m_saved_generation = generation;
  return {};
}

// m_mutex has to be released before save, which locks it again itself.
Result<void> Store::save_if_dirty() {
  {
    std::lock_guard lock(m_mutex);
    if (m_generation == m_saved_generation) return {};
  }
  return save();
}

// Unsaved changes are replaced by what the file holds. If reading fails, it returns before
// touching the data, so memory stays as it was.
Result<void> Store::reload() {
  std::lock_guard saving(m_save_mutex);
  auto loaded = VXL_TRY(read_file());
  std::lock_guard lock(m_mutex);
  for (const auto& [key, value] : m_data)
    if (loaded.find(key) == loaded.end()) announce(key, nullptr);
  // Unchanged keys send no event. The events are built while the old data is still there to
  // compare with.
  for (auto& [key, value] : loaded) {
    auto it = m_data.find(key);
    if (it == m_data.end() || it->second != value) announce(key, &value);
  }
  m_data = std::move(loaded);
  // The memory now matches the file: nothing is waiting to be saved.
  ++m_generation;
  // Equal generations make a deadline that is still pending find nothing to save.
  m_saved_generation = m_generation;
  return {};
}

// The saver thread starts here and uses the timer members at once, so m_saver must be declared
// after them.
Stores::Stores(std::string folder, Emit emit)
    : m_folder(std::move(folder)),
      m_emit(std::move(emit)),
      m_saver([this](std::stop_token stop) { saver_loop(stop); }) {}

// Only stops the thread. Deadlines still pending are not saved, so flush has to be called before
// this.
Stores::~Stores() {
  m_saver.request_stop();
  m_timer_cv.notify_all();
}

Result<std::string> Stores::resolve(std::string_view name) const {
  // A name no file can have is refused before any work with it, and without repeating it.
  std::string path = m_folder + "/" + std::string(name);
  if (auto length = check_path_length(path); !length)
    return std::unexpected(fmt::format("invalid store path ({})", length.error()));
  auto invalid = [&] { return std::unexpected(fmt::format("invalid store path {}", name)); };
  // A NUL would cut the path short in the system calls, which would then open another file than
  // the one checked.
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return invalid();
  // Names stay inside the store folder: no empty, "." or ".." components.
  std::size_t start = 0;
  // The "<=" gives a name ending in "/" one more, empty part, so "a/" is refused; with "<" it
  // would pass.
  while (start <= name.size()) {
    auto end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    auto part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return invalid();
    start = end + 1;
  }
  return path;
}

// The lock is held while the file is read, so two callers opening the same name can't end up with
// two stores for one file.
Result<std::shared_ptr<Store>> Stores::open(std::string_view name, StoreOptions options) {
  auto path = VXL_TRY(resolve(name));
  std::lock_guard lock(m_mutex);
  // A store that is already open is returned as it is, and the options passed now are ignored.
  if (auto it = m_by_path.find(path); it != m_by_path.end()) return it->second;
  if (!options.defaults.is_object()) options.defaults = Json::object();
  auto store = std::make_shared<Store>(*this, m_next_rid, std::string(name), path, std::move(options));
  // With create_new the file on disk is not read; the store starts from its defaults, and the next
  // save replaces the file.
  auto loaded = store->m_options.create_new ? Result<Store::Map>(store->defaults_map()) : store->read_file();
  if (!loaded) return std::unexpected(fmt::format("Couldn’t load {}: {}", name, loaded.error()));
  store->m_data = std::move(*loaded);
  // Reached only after a successful load, so a failed open uses up no id and leaves nothing in the
  // map.
  ++m_next_rid;
  m_by_path.emplace(path, store);
  return store;
}

std::shared_ptr<Store> Stores::find(std::string_view name) const {
  auto path = resolve(name);
  if (!path) return nullptr;
  std::lock_guard lock(m_mutex);
  auto it = m_by_path.find(*path);
  return it == m_by_path.end() ? nullptr : it->second;
}

// Lets m_due hold ids instead of pointers; the returned shared_ptr keeps the store alive while it
// is saved.
std::shared_ptr<Store> Stores::find(std::uint64_t rid) const {
  std::lock_guard lock(m_mutex);
  for (const auto& [_, store] : m_by_path)
    if (store->rid() == rid) return store;
  return nullptr;
}

// Saves the stores with a pending deadline now, on the calling thread. The ids are copied out
// first, because saving under the timer lock could deadlock with a change that holds its store's
// lock and waits in schedule.
void Stores::flush() {
  std::vector<std::uint64_t> due;
  {
    std::lock_guard lock(m_timer_mutex);
    for (const auto& [rid, _] : m_due) due.push_back(rid);
    m_due.clear();
  }
  for (auto rid : due)
    if (auto store = find(rid))
      if (auto saved = store->save_if_dirty(); !saved) logger()->error("{}", saved.error());
}

// Called with the store's m_mutex held. With a delay of 100 ms, changes at 0 and 60 ms lead to one
// save at 160 ms.
void Stores::schedule(Store& store, std::chrono::milliseconds delay) {
  {
    std::lock_guard lock(m_timer_mutex);
    // Debounced: every change moves the save further out.
    m_due[store.rid()] = std::chrono::steady_clock::now() + delay;
    m_rescan = true;
  }
  m_timer_cv.notify_all();
}

void Stores::saver_loop(std::stop_token stop) {
  std::unique_lock lock(m_timer_mutex);
  while (!stop.stop_requested()) {
    if (m_due.empty()) {
      // Also returns when a stop is requested, which the loop condition then sees.
      m_timer_cv.wait(lock, stop, [&] { return !m_due.empty(); });
      continue;
    }
    auto next = m_due.begin()->second;
    for (const auto& [_, when] : m_due) next = std::min(next, when);
    if (std::chrono::steady_clock::now() < next) {
      // A new or moved deadline wakes the wait early, so the earliest one is always seen.
      m_rescan = false;
      m_timer_cv.wait_until(lock, stop, next, [&] { return m_rescan; });
      continue;
    }
    // Due entries are removed before saving, so a change made during the save sets a fresh
    // deadline that is not lost. A failed save is logged and not tried again until the next change
    // or save.
    std::vector<std::uint64_t> ready;
    auto now = std::chrono::steady_clock::now();
    for (auto it = m_due.begin(); it != m_due.end();) {
      if (it->second <= now) {
        ready.push_back(it->first);
        it = m_due.erase(it);
      } else {
        ++it;
      }
    }
    // Saving needs the store's m_mutex, whose holder may be waiting for this lock in schedule;
    // keeping it here could block both for good.
    lock.unlock();
    for (auto rid : ready)
      if (auto store = find(rid))
        if (auto saved = store->save_if_dirty(); !saved) logger()->error("{}", saved.error());
    lock.lock();
  }
}

}  // namespace vxl::shell
