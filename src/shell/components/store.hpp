#pragma once
// Key-value stores: one in-memory copy per file for the whole process, shared by native code
// and every window, so a key that native code writes (`tool_setup_seen`) and keys the pages
// write never overwrite each other through two copies of one file.
//
// Files live in one folder (the application data folder) and are named relative to it. A
// store is a JSON object on disk; every save replaces the file atomically. Every change,
// native or from a page, is announced as the change event {resource, key, exists, value}.
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

class Stores;

struct StoreOptions {
  // Values a key has until it is set, and again after `reset`.
  Json defaults = Json::object();
  // Saves this long after the last change; none: only explicit saves write the file.
  std::optional<std::chrono::milliseconds> auto_save;
  // Start from the defaults even when the file exists; the next save replaces it.
  bool create_new = false;
};

class Store {
 public:
  // The resource id pages use for this store; the same for every window and native caller.
  std::uint64_t rid() const { return m_rid; }
  // Name as opened (relative to the store folder) and the full path of the file.
  const std::string& name() const { return m_name; }
  const std::string& path() const { return m_path; }

  std::optional<Json> get(std::string_view key) const;
  bool has(std::string_view key) const;
  void set(std::string_view key, Json value);
  // Answers whether the key existed.
  bool remove(std::string_view key);
  // Removes every key (defaults included).
  void clear();
  // Back to the defaults.
  void reset();
  std::vector<std::string> keys() const;
  std::vector<Json> values() const;
  std::vector<std::pair<std::string, Json>> entries() const;
  std::size_t length() const;

  // Writes the file now (atomically).
  [[nodiscard]] Result<void> save();
  // Reads the file again; keys whose value changed are announced.
  [[nodiscard]] Result<void> reload();

  Store(Stores& owner, std::uint64_t rid, std::string name, std::string path, StoreOptions options);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

 private:
  friend class Stores;
  using Map = std::map<std::string, Json, std::less<>>;

  // Both under m_mutex.
  void announce(const std::string& key, const Json* value);
  void changed_locked();
  Map defaults_map() const;
  // Under m_save_mutex (or before the store is shared).
  [[nodiscard]] Result<Map> read_file();
  void keep_damaged_file(const std::string& why);
  [[nodiscard]] Result<void> save_if_dirty();

  Stores& m_owner;
  const std::uint64_t m_rid;
  const std::string m_name;
  const std::string m_path;
  const StoreOptions m_options;

  mutable std::mutex m_mutex;
  Map m_data;
  std::uint64_t m_generation = 0;        // counts changes
  std::uint64_t m_saved_generation = 0;  // the change count the file holds
  // Serialises writes of the file, so a later snapshot is never overwritten by an older one.
  std::mutex m_save_mutex;
  // Why the damaged file still lies at m_path (it could not be set aside); under m_save_mutex.
  // No save writes over it until it has been moved.
  std::optional<std::string> m_damaged_in_place;
};

class Stores {
 public:
  using Emit = std::function<void(const Json& payload)>;

  // `folder`: where the files live; `emit`: sends the change event to every window.
  Stores(std::string folder, Emit emit);
  ~Stores();
  Stores(const Stores&) = delete;
  Stores& operator=(const Stores&) = delete;

  // Opens (loading it on first use) the store of a file named relative to the folder. The
  // first open of a file fixes its defaults and saving; later opens share that store. A file
  // that is not a JSON object (or not a file at all) is set aside under the first free name of
  // "<name>.corrupt", "<name>.corrupt-1", ... and the store starts from its defaults; when it
  // cannot be moved, saves refuse to replace it until it can.
  [[nodiscard]] Result<std::shared_ptr<Store>> open(std::string_view name, StoreOptions options = {});
  // The store of a file already opened, or of a resource id.
  std::shared_ptr<Store> find(std::string_view name) const;
  std::shared_ptr<Store> find(std::uint64_t rid) const;

  // Writes every store with changes waiting for their automatic save (the exit path).
  void flush();

  const std::string& folder() const { return m_folder; }

  // The name of the change event.
  static constexpr std::string_view kChangeEvent = "store://change";

 private:
  friend class Store;
  void schedule(Store& store, std::chrono::milliseconds delay);
  void saver_loop(std::stop_token stop);
  [[nodiscard]] Result<std::string> resolve(std::string_view name) const;

  const std::string m_folder;
  Emit m_emit;

  mutable std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<Store>, std::less<>> m_by_path;
  std::uint64_t m_next_rid = 1;

  // Pending automatic saves: store rid to the moment it is due.
  std::mutex m_timer_mutex;
  std::condition_variable_any m_timer_cv;
  std::map<std::uint64_t, std::chrono::steady_clock::time_point> m_due;
  bool m_rescan = false;
  std::jthread m_saver;
};

}  // namespace vxl::shell
