/*
 * Keeps a tree of named keys and typed values, addressed by backslash paths without regard to
 * ASCII case, in memory or in a JSON file. The functions of registry_tree do the work on a plain
 * tree and take no lock; MemoryRegistry wraps them in a mutex, FileRegistry in with_tree. A change
 * to the file runs under one exclusive lock from the read through the edit to the commit of a
 * staged copy, while a read takes a shared lock and writes no tree. TreeRegistry offers the same
 * operations inside a transaction, on the tree with_tree has already loaded.
 */
#include "platform/registry.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include <dirent.h>
#include <unistd.h>

#include <charconv>

#include "platform/os_error.hpp"
#include "platform/process_tree.hpp"
#include "platform/staged_file.hpp"
#include "platform/unique_fd.hpp"
#include <atomic>

namespace vxl::platform {

namespace {

constexpr int kNotFound = 2;
// On Linux the number 87 belongs to another error, so bad_parameter spells out its text and does
// not ask os_error_text for it.
constexpr int kBadParameter = 87;

// Folds ASCII letters only and leaves other bytes alone, so accented letters in UTF-8 that differ
// in case stay different names.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

// Folding to upper case decides where the characters between 'Z' and 'a' go: "a_" sorts after
// "ab", since '_' is 0x5F and 'B' is 0x42. The comparison is unsigned so that bytes above 0x7F
// sort after ASCII even where char is signed.
bool folded_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(fold(x)) < static_cast<unsigned char>(fold(y));
  });
}

std::string bad_parameter() { return "The parameter is incorrect. (os error " + std::to_string(kBadParameter) + ")"; }

// The names of a path; none when a name is empty ("a\\b", a leading or trailing "\").
std::optional<std::vector<std::string_view>> split(std::string_view path) {
  // The views point into the caller's path, which must outlive them. An empty path gives an empty
  // list, which stands for the root, while a malformed path gives no list at all.
  std::vector<std::string_view> names;
  if (path.empty()) return names;
  std::size_t start = 0;
  while (true) {
    auto end = path.find('\\', start);
    auto name = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (name.empty()) return std::nullopt;
    names.push_back(name);
    if (end == std::string_view::npos) return names;
    start = end + 1;
  }
}

// The pointer leads into key.keys and is good only until that vector grows or loses an element.
RegistryKey* child(RegistryKey& key, std::string_view name) {
  for (auto& sub : key.keys)
    if (same_name(sub.name, name)) return &sub;
  return nullptr;
}

}  // namespace

std::string registry_not_found() { return os_error_text(kNotFound); }

namespace registry_tree {

// Walks down the path and adds the names that are missing; a name that exists in another case is
// reused with its stored spelling. The whole path is split first, so a malformed one creates
// nothing. An empty path succeeds without a change.
Result<void> create_key(RegistryKey& root, std::string_view path) {
  auto names = split(path);
  if (!names) return std::unexpected(bad_parameter());
  RegistryKey* key = &root;
  for (auto name : *names) {
    RegistryKey* next = child(*key, name);
    if (!next) {
      key->keys.push_back(RegistryKey{.name = std::string(name), .values = {}, .keys = {}});
      // Taken after the push_back, which may move the elements to new storage.
      next = &key->keys.back();
    }
    key = next;
  }
  return {};
}

// Answers the root for an empty path. A malformed path gives null just as a missing key does, so
// the operations built on this report both as not found.
RegistryKey* find(RegistryKey& root, std::string_view path) {
  auto names = split(path);
  if (!names) return nullptr;
  RegistryKey* key = &root;
  for (auto name : *names) {
    key = child(*key, name);
    if (!key) return nullptr;
  }
  return key;
}

// Needs an existing key and creates none. A value of the same name has its type and content
// replaced but keeps its place and its stored spelling; a new one goes to the end.
Result<void> set_value(RegistryKey& root, std::string_view path, std::string_view name, const RegistryData& data) {
  RegistryKey* key = find(root, path);
  if (!key) return std::unexpected(registry_not_found());
  for (auto& [existing, value] : key->values)
    if (same_name(existing, name)) {
      value = data;
      return {};
    }
  key->values.emplace_back(std::string(name), data);
  return {};
}

// A missing key and a missing value give the same error, so a caller that must tell them apart has
// to look up the key as well.
Result<RegistryData> query_value(RegistryKey& root, std::string_view path, std::string_view name) {
  RegistryKey* key = find(root, path);
  if (!key) return std::unexpected(registry_not_found());
  for (auto& [existing, value] : key->values)
    if (same_name(existing, name)) return value;
  return std::unexpected(registry_not_found());
}

Result<std::vector<std::string>> subkeys(RegistryKey& root, std::string_view path) {
  RegistryKey* key = find(root, path);
  if (!key) return std::unexpected(registry_not_found());
  std::vector<std::string> names;
  for (const auto& sub : key->keys) names.push_back(sub.name);
  // Sorts the copied names and not the tree, so the stored order stays as the keys were created.
  std::stable_sort(names.begin(), names.end(), folded_less);
  return names;
}

Result<std::vector<std::pair<std::string, RegistryData>>> values(RegistryKey& root, std::string_view path) {
  RegistryKey* key = find(root, path);
  if (!key) return std::unexpected(registry_not_found());
  // Hands out a copy in stored order; unlike the subkeys, the values are not sorted.
  return key->values;
}

// Removes the last name of the path with all that lies below it: for "a\b" the walk stops at a,
// and b is erased from it while a stays. An empty path is refused, so the root cannot be deleted.
Result<void> delete_tree(RegistryKey& root, std::string_view path) {
  auto names = split(path);
  if (!names || names->empty()) return std::unexpected(bad_parameter());
  auto last = names->back();
  names->pop_back();
  RegistryKey* parent = &root;
  for (auto name : *names) {
    parent = child(*parent, name);
    if (!parent) return std::unexpected(registry_not_found());
  }
  auto found = std::find_if(parent->keys.begin(), parent->keys.end(),
                            [&](const RegistryKey& k) { return same_name(k.name, last); });
  if (found == parent->keys.end()) return std::unexpected(registry_not_found());
  // Subkeys are held by value inside their parent, so erasing the one element drops its whole
  // subtree. Pointers to its siblings may no longer hold afterwards.
  parent->keys.erase(found);
  return {};
}

}  // namespace registry_tree

// ---- in memory ----

Result<void> MemoryRegistry::create_key(std::string_view path) {
  // Each method of this class holds the mutex for its whole operation and answers by value, so no
  // pointer into the tree leaves the lock. Two calls in a row are two separate steps, and another
  // thread may change the tree between them.
  std::lock_guard lock(m_mutex);
  return registry_tree::create_key(m_root, path);
}
bool MemoryRegistry::key_exists(std::string_view path) {
  std::lock_guard lock(m_mutex);
  return registry_tree::find(m_root, path) != nullptr;
}
Result<void> MemoryRegistry::set_value(std::string_view path, std::string_view name, const RegistryData& data) {
  std::lock_guard lock(m_mutex);
  return registry_tree::set_value(m_root, path, name, data);
}
Result<RegistryData> MemoryRegistry::query_value(std::string_view path, std::string_view name) {
  std::lock_guard lock(m_mutex);
  return registry_tree::query_value(m_root, path, name);
}
Result<std::vector<std::string>> MemoryRegistry::subkeys(std::string_view path) {
  std::lock_guard lock(m_mutex);
  return registry_tree::subkeys(m_root, path);
}
Result<std::vector<std::pair<std::string, RegistryData>>> MemoryRegistry::values(std::string_view path) {
  std::lock_guard lock(m_mutex);
  return registry_tree::values(m_root, path);
}
Result<void> MemoryRegistry::delete_tree(std::string_view path) {
  std::lock_guard lock(m_mutex);
  return registry_tree::delete_tree(m_root, path);
}
RegistryKey MemoryRegistry::snapshot() {
  // The copy is finished before the lock is released, so the caller can walk it while other
  // threads go on changing the registry.
  std::lock_guard lock(m_mutex);
  return m_root;
}

// ---- the document ----

namespace {

// These words are stored in the file and matched again by key_from. A new type needs its word in
// both places, or a document written with it is refused when it is read.
const char* type_name(RegistryType type) {
  switch (type) {
    case RegistryType::Text: return "sz";
    case RegistryType::ExpandText: return "expand_sz";
    case RegistryType::MultiText: return "multi_sz";
    case RegistryType::Number: return "dword";
  }
  return "sz";
}

// Writes a key as an object of name, values and keys, calling itself for each subkey. The ordered
// JSON type keeps the members and the entries in the order they are added, so an unchanged tree
// gives the same text again.
nlohmann::ordered_json key_json(const RegistryKey& key) {
  auto values = nlohmann::ordered_json::array();
  for (const auto& [name, data] : key.values) {
    nlohmann::ordered_json value{{"name", name}, {"type", type_name(data.type)}};
    if (data.type == RegistryType::Number)
      value["data"] = data.number;
    else
      value["data"] = data.text;
    values.push_back(std::move(value));
  }
  auto keys = nlohmann::ordered_json::array();
  for (const auto& sub : key.keys) keys.push_back(key_json(sub));
  return {{"name", key.name}, {"values", std::move(values)}, {"keys", std::move(keys)}};
}

// Rebuilds a key and, by recursion, its subkeys. One missing member, wrong type or unknown type
// word turns down the whole tree, so no caller gets a part of it. The root has depth 0 and a key
// at depth 65 is refused, which bounds the recursion whatever the file holds.
std::optional<RegistryKey> key_from(const nlohmann::ordered_json& json, int depth) {
  if (depth > 64 || !json.is_object()) return std::nullopt;
  RegistryKey key;
  auto name = json.find("name");
  auto values = json.find("values");
  auto keys = json.find("keys");
  if (name == json.end() || !name->is_string() || values == json.end() || !values->is_array() || keys == json.end() ||
      !keys->is_array())
    return std::nullopt;
  key.name = name->get<std::string>();
  for (const auto& value : *values) {
    if (!value.is_object() || !value.contains("name") || !value["name"].is_string() || !value.contains("type") ||
        !value.contains("data"))
      return std::nullopt;
    RegistryData data;
    const auto& type = value["type"];
    const auto& content = value["data"];
    // The range is checked on the 64-bit number before it is narrowed: 4294967295 is taken and
    // 4294967296 is refused, where a bare cast would turn it into 0. Negative numbers and
    // fractions are not unsigned and are refused too.
    if (type == "dword" && content.is_number_unsigned() && content.get<std::uint64_t>() <= 0xFFFFFFFFu) {
      data = RegistryData::of_number(static_cast<std::uint32_t>(content.get<std::uint64_t>()));
    } else if ((type == "sz" || type == "expand_sz" || type == "multi_sz") && content.is_string()) {
      data.type = type == "sz"          ? RegistryType::Text
                  : type == "expand_sz" ? RegistryType::ExpandText
                                        : RegistryType::MultiText;
      data.text = content.get<std::string>();
    } else {
      return std::nullopt;
    }
    key.values.emplace_back(value["name"].get<std::string>(), std::move(data));
  }
  for (const auto& sub : *keys) {
    auto read = key_from(sub, depth + 1);
    if (!read) return std::nullopt;
    key.keys.push_back(std::move(*read));
  }
  return key;
}

// Written into each document and compared when it is read; a file with another string here counts
// as damaged.
constexpr const char* kFormat = "vxl-registry-1";

}  // namespace

std::string write_registry_document(const RegistryKey& root) {
  nlohmann::ordered_json document{{"format", kFormat}, {"root", key_json(root)}};
  // Indents by one space and leaves UTF-8 as it is. Bytes that are not valid UTF-8 become the
  // replacement character; the library's default would throw on them.
  return document.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

Result<RegistryKey> read_registry_document(std::string_view text) {
  // The last argument turns parse exceptions off, so broken JSON comes back as a discarded value
  // and is caught by the check below.
  auto document = nlohmann::ordered_json::parse(text, nullptr, false);
  // A damaged store reads as a failure, never as an empty tree that the next write would
  // make permanent.
  if (document.is_discarded() || !document.is_object() || document.value("format", "") != kFormat ||
      !document.contains("root"))
    return std::unexpected("The registry file is damaged. (os error 1015)");
  auto root = key_from(document["root"], 0);
  if (!root) return std::unexpected("The registry file is damaged. (os error 1015)");
  return std::move(*root);
}

// ---- in a file ----

namespace {

// "/a/tree.json" gives "/a", and "/tree.json" gives "/" where a plain cut at the slash would leave
// an empty string.
std::string folder_of(const std::string& file) {
  auto slash = file.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : file.substr(0, slash);
}

// Creates the folder and its missing parents (0700: the tree is the user's own).
bool make_folders(const std::string& folder) {
  // Starts behind the leading slash: "/a/b" makes "/a" and then "/a/b". A folder that is already
  // there is passed over through EEXIST.
  std::size_t at = 1;
  while (true) {
    auto slash = folder.find('/', at);
    auto part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
    at = slash + 1;
  }
}

// Tells three outcomes apart: the text, an empty optional when the file does not exist, and an
// error for the rest. O_NOFOLLOW makes the open fail when the file itself is a symbolic link. An
// existing file of no bytes gives an empty text, which is not valid JSON and so reads as damaged.
Result<std::optional<std::string>> read_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(last_os_error_text());
  }
  std::string text;
  char buffer[65536];
  while (true) {
    auto got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(last_os_error_text());
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(text));
}

constexpr std::string_view kStagingPrefix = ".registry-", kStagingSuffix = ".tmp";

// Gives names such as ".registry-4242-1.tmp". The process id lets staging_writer find out later
// whose file it was; the atomic counter keeps threads and registries of one process from getting
// the same name.
std::string staging_name() {
  static std::atomic<unsigned> counter{0};
  return std::string(kStagingPrefix) + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
         std::string(kStagingSuffix);
}

// The writer's process id in a staging file's name; 0 when the name is not one.
pid_t staging_writer(std::string_view name) {
  // For ".registry-4242-1.tmp" the middle is "4242-1": the first from_chars stops at the dash with
  // 4242, the second must use up the rest. Anything left over, a missing number or a pid that is
  // not positive answers 0, so a file merely named alike is left alone.
  if (!name.starts_with(kStagingPrefix) || !name.ends_with(kStagingSuffix)) return 0;
  name = name.substr(kStagingPrefix.size(), name.size() - kStagingPrefix.size() - kStagingSuffix.size());
  pid_t pid = 0;
  unsigned counter = 0;
  auto [dash, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || dash == name.data() + name.size() || *dash != '-') return 0;
  auto [end, bad] = std::from_chars(dash + 1, name.data() + name.size(), counter);
  if (bad != std::errc() || end != name.data() + name.size()) return 0;
  return pid > 0 ? pid : 0;
}

}  // namespace

// Removes the staging files of writers that have ended and answers how many went. A folder that
// cannot be opened counts as holding none. with_tree runs it at most once for each FileRegistry,
// on a change.
std::size_t remove_stale_registry_staging(const std::string& folder) {
  std::vector<std::string> stale;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      pid_t writer = staging_writer(entry->d_name);
      // Files of this very process are kept, since another registry object may be writing one in
      // the same folder. The names are gathered first and unlinked after the folder is closed, so
      // the listing does not change under readdir.
      if (writer != 0 && writer != ::getpid() && process_has_ended(writer)) stale.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  std::size_t removed = 0;
  for (const auto& name : stale) {
    auto path = folder + "/" + name;
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link fails the regular-file test. Only files
    // of the effective user are unlinked.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::unlink(path.c_str()) == 0)
      ++removed;
  }
  return removed;
}

// Loads the tree, runs the body on it and, for a change, stores the result. The body's answer must
// be a Result, as file errors are returned through the same type. Since the lock is held from
// before the read until after the commit, two writers cannot start from the same old tree and lose
// one of the changes.
template <class F>
auto FileRegistry::with_tree(bool change, F&& body) -> decltype(body(std::declval<RegistryKey&>())) {
  using Answer = decltype(body(std::declval<RegistryKey&>()));
  // The mutex orders the threads that share this object; the file lock below does the same between
  // processes and between separate objects for one file.
  std::lock_guard guard(m_mutex);
  auto folder = folder_of(m_file);
  if (change && !make_folders(folder)) return Answer(std::unexpected(last_os_error_text()));
  std::string lock_path = m_file + ".lock";
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock) {
    // Writers exclude everyone, readers only writers. A signal may interrupt the wait, which is
    // then taken up again.
    while (::flock(lock.get(), change ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
  } else if (change || errno != ENOENT) {
    // A reader gets past this when the folder is missing: there is no place for a lock file then
    // and no tree to protect, so it goes on and finds an empty tree.
    return Answer(std::unexpected(last_os_error_text()));
  }
  // Under the exclusive lock no writer of this file is midway, and one that was has ended.
  if (change && lock && !std::exchange(m_swept, true)) remove_stale_registry_staging(folder);
  auto text = read_file(m_file);
  if (!text) return Answer(std::unexpected(text.error()));
  // Stays empty when there is no file yet, so the first change starts from a bare root.
  RegistryKey root;
  if (*text) {
    auto read = read_registry_document(**text);
    if (read) {
      root = std::move(*read);
    } else if (change) {
      // A damaged tree would refuse every change for good: it is kept aside for the user, as
      // the stores keep theirs, and the tree starts empty. A reader takes it as empty.
      if (auto aside = set_aside(m_file); !aside)
        return Answer(std::unexpected(aside.error() ? os_error_text(aside.error()) : read.error()));
    }
  }
  // The body works on a copy in memory. For a read it ends here, and whatever the body did to the
  // tree is dropped.
  auto answer = body(root);
  // A failed operation changed nothing, but a transaction keeps what it did before failing.
  if (!change) return answer;
  auto staged =
      StagedFile::create({.folder = folder, .next_name = [] { return staging_name(); }, .attempts = 4, .mode = 0600});
  // A failure that carries no system error number is reported as EEXIST, so the text does not
  // describe error 0.
  if (!staged) return Answer(std::unexpected(os_error_text(staged.error().error ? staged.error().error : EEXIST)));
  if (auto wrote = staged->write(write_registry_document(root)); !wrote)
    return Answer(std::unexpected(os_error_text(wrote.error())));
  // The path of the tree is first named here, so a failed write above does not touch it. An error
  // in storing takes the place of the body's answer: a caller sees success only after the commit.
  if (auto moved = staged->commit(m_file); !moved) return Answer(std::unexpected(os_error_text(moved.error())));
  return answer;
}

namespace {

// The operations over a tree that the caller holds (inside a FileRegistry transaction).
class TreeRegistry final : public Registry {
 public:
  // Holds a reference to the tree inside with_tree, so the object must not be kept after the body
  // returns. It takes no locks, because its caller holds them.
  explicit TreeRegistry(RegistryKey& root) : m_root(root) {}
  Result<void> create_key(std::string_view path) override { return registry_tree::create_key(m_root, path); }
  bool key_exists(std::string_view path) override { return registry_tree::find(m_root, path) != nullptr; }
  Result<void> set_value(std::string_view path, std::string_view name, const RegistryData& data) override {
    return registry_tree::set_value(m_root, path, name, data);
  }
  Result<RegistryData> query_value(std::string_view path, std::string_view name) override {
    return registry_tree::query_value(m_root, path, name);
  }
  Result<std::vector<std::string>> subkeys(std::string_view path) override {
    return registry_tree::subkeys(m_root, path);
  }
  Result<std::vector<std::pair<std::string, RegistryData>>> values(std::string_view path) override {
    return registry_tree::values(m_root, path);
  }
  Result<void> delete_tree(std::string_view path) override { return registry_tree::delete_tree(m_root, path); }

 private:
  RegistryKey& m_root;
};

}  // namespace

// Runs several operations as one step under one lock, with one read and at most one write. The
// body has to use the registry it is handed: a change made through the FileRegistry itself would
// wait for a lock that this call still holds. With change false its edits are not stored.
Result<void> FileRegistry::transaction(bool change, const Body& body) {
  return with_tree(change, [&](RegistryKey& root) {
    TreeRegistry tree(root);
    return body(tree);
  });
}

// Outside a transaction each call is a full round of its own: lock, read, edit, write. Many
// changes in a row are cheaper in one transaction, and other writers cannot get in between them.
Result<void> FileRegistry::create_key(std::string_view path) {
  return with_tree(true, [&](RegistryKey& root) { return registry_tree::create_key(root, path); });
}
bool FileRegistry::key_exists(std::string_view path) {
  auto found =
      with_tree(false, [&](RegistryKey& root) -> Result<bool> { return registry_tree::find(root, path) != nullptr; });
  // A tree that cannot be read answers false, the same as a missing key.
  return found && *found;
}
Result<void> FileRegistry::set_value(std::string_view path, std::string_view name, const RegistryData& data) {
  return with_tree(true, [&](RegistryKey& root) { return registry_tree::set_value(root, path, name, data); });
}
Result<RegistryData> FileRegistry::query_value(std::string_view path, std::string_view name) {
  // Passing false takes the shared lock, so lookups from several processes can run side by side.
  return with_tree(false, [&](RegistryKey& root) { return registry_tree::query_value(root, path, name); });
}
Result<std::vector<std::string>> FileRegistry::subkeys(std::string_view path) {
  return with_tree(false, [&](RegistryKey& root) { return registry_tree::subkeys(root, path); });
}
Result<std::vector<std::pair<std::string, RegistryData>>> FileRegistry::values(std::string_view path) {
  return with_tree(false, [&](RegistryKey& root) { return registry_tree::values(root, path); });
}
Result<void> FileRegistry::delete_tree(std::string_view path) {
  // A missing file holds no key: deleting answers "not found" without creating anything.
  if (!key_exists(path)) return std::unexpected(registry_not_found());
  // The check above has released its lock by now, so another process may have removed the key; the
  // lookup is made again under the exclusive lock and then answers not found.
  return with_tree(true, [&](RegistryKey& root) { return registry_tree::delete_tree(root, path); });
}

}  // namespace vxl::platform
