#pragma once
// The per-user key tree that the right-click verbs are written to: keys hold typed values and
// subkeys, named by paths with "\" between the names. It keeps the rules the verb code relies
// on: key and value names compare without regard to case and keep the case of their first
// creation, creating a key creates its missing parents, setting a value replaces its type and
// data, subkeys list in case-folded order, and a missing key or value is "not found"
// (os error 2). Each operation is atomic on its own; nothing orders a sequence of them.
//
// `MemoryRegistry` holds the tree in memory; `FileRegistry` keeps it in one JSON file, read
// and rewritten (beside, then renamed) under a lock on every operation, so that two processes
// of the program see one tree.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace vxl::platform {

enum class RegistryType { Text, ExpandText, MultiText, Number };

// A value as stored: texts for the three text types (a multi-text's parts joined by line
// feeds), a number for Number.
struct RegistryData {
  RegistryType type = RegistryType::Text;
  std::string text;
  std::uint32_t number = 0;

  static RegistryData of_text(std::string value) { return {RegistryType::Text, std::move(value), 0}; }
  static RegistryData of_number(std::uint32_t value) { return {RegistryType::Number, {}, value}; }
  bool operator==(const RegistryData&) const = default;
};

std::string registry_not_found();

// Every failure is one operating-system error text, "<sentence> (os error <n>)".
class Registry {
 public:
  virtual ~Registry() = default;
  // Creates the key and every missing parent; an existing key is fine.
  [[nodiscard]] virtual Result<void> create_key(std::string_view path) = 0;
  virtual bool key_exists(std::string_view path) = 0;
  // The key must exist. The empty name is the key's default value.
  [[nodiscard]] virtual Result<void> set_value(std::string_view path, std::string_view name,
                                               const RegistryData& data) = 0;
  [[nodiscard]] virtual Result<RegistryData> query_value(std::string_view path, std::string_view name) = 0;
  // Names of the direct subkeys in case-folded order.
  [[nodiscard]] virtual Result<std::vector<std::string>> subkeys(std::string_view path) = 0;
  // Names and data of the key's values in the order they were first set.
  [[nodiscard]] virtual Result<std::vector<std::pair<std::string, RegistryData>>> values(std::string_view path) = 0;
  // Removes the key with everything below it.
  [[nodiscard]] virtual Result<void> delete_tree(std::string_view path) = 0;

  // Runs `body` over the tree as one step: a store that reads and rewrites a file does so once
  // (what the body changed before it failed is kept, as each operation's own result is).
  // `change` false promises that the body only reads.
  using Body = std::function<Result<void>(Registry& tree)>;
  [[nodiscard]] virtual Result<void> transaction(bool change, const Body& body) {
    (void)change;
    return body(*this);
  }
};

// The tree itself, shared by both stores.
struct RegistryKey {
  std::string name;
  std::vector<std::pair<std::string, RegistryData>> values;
  std::vector<RegistryKey> keys;
};

class MemoryRegistry : public Registry {
 public:
  [[nodiscard]] Result<void> create_key(std::string_view path) override;
  bool key_exists(std::string_view path) override;
  [[nodiscard]] Result<void> set_value(std::string_view path, std::string_view name, const RegistryData& data) override;
  [[nodiscard]] Result<RegistryData> query_value(std::string_view path, std::string_view name) override;
  [[nodiscard]] Result<std::vector<std::string>> subkeys(std::string_view path) override;
  [[nodiscard]] Result<std::vector<std::pair<std::string, RegistryData>>> values(std::string_view path) override;
  [[nodiscard]] Result<void> delete_tree(std::string_view path) override;

  // The whole tree, for readers that walk it (and tests).
  RegistryKey snapshot();

 private:
  std::mutex m_mutex;
  RegistryKey m_root;
};

class FileRegistry : public Registry {
 public:
  // `file`: the JSON document; its folder is created on the first write. A lock file
  // "<file>.lock" beside it orders processes.
  explicit FileRegistry(std::string file) : m_file(std::move(file)) {}

  [[nodiscard]] Result<void> create_key(std::string_view path) override;
  bool key_exists(std::string_view path) override;
  [[nodiscard]] Result<void> set_value(std::string_view path, std::string_view name, const RegistryData& data) override;
  [[nodiscard]] Result<RegistryData> query_value(std::string_view path, std::string_view name) override;
  [[nodiscard]] Result<std::vector<std::string>> subkeys(std::string_view path) override;
  [[nodiscard]] Result<std::vector<std::pair<std::string, RegistryData>>> values(std::string_view path) override;
  [[nodiscard]] Result<void> delete_tree(std::string_view path) override;
  [[nodiscard]] Result<void> transaction(bool change, const Body& body) override;

  const std::string& file() const { return m_file; }

 private:
  template <class F>
  auto with_tree(bool change, F&& body) -> decltype(body(std::declval<RegistryKey&>()));

  std::string m_file;
  std::mutex m_mutex;
  bool m_swept = false;  // the staging files of ended writers were cleared
};

// Removes from `folder` the staging files ".registry-<pid>-<n>.tmp" that a writer which has
// ended (killed while writing) left; those of a running process (this one included) stay.
// Answers how many it removed.
std::size_t remove_stale_registry_staging(const std::string& folder);

// The document form of a tree (what FileRegistry stores) and its reader.
std::string write_registry_document(const RegistryKey& root);
[[nodiscard]] Result<RegistryKey> read_registry_document(std::string_view text);

// The tree operations both stores share.
namespace registry_tree {
[[nodiscard]] Result<void> create_key(RegistryKey& root, std::string_view path);
RegistryKey* find(RegistryKey& root, std::string_view path);
[[nodiscard]] Result<void> set_value(RegistryKey& root, std::string_view path, std::string_view name,
                                     const RegistryData& data);
[[nodiscard]] Result<RegistryData> query_value(RegistryKey& root, std::string_view path, std::string_view name);
[[nodiscard]] Result<std::vector<std::string>> subkeys(RegistryKey& root, std::string_view path);
[[nodiscard]] Result<std::vector<std::pair<std::string, RegistryData>>> values(RegistryKey& root,
                                                                               std::string_view path);
[[nodiscard]] Result<void> delete_tree(RegistryKey& root, std::string_view path);
}  // namespace registry_tree

}  // namespace vxl::platform
