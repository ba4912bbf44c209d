#pragma once
// The placeholders a quick job reserved beside its sources, known by what they are on disk,
// and the durable record of them that outlives this process.
//
// A placeholder is removed only while it is still the very file or folder this program made
// (same device and inode) and still holds nothing: a result renamed onto it, or a file a user
// put there since, is never touched.
//
// Each process that reserves names keeps its own record, "<folder>/quick-reservations/<pid>.json",
// rewritten whenever its set changes and removed once the set is empty. A process ended by a
// signal it could not catch (kill -9, a crash, a power cut) leaves its record behind; the next
// start that holds the instance lock removes the placeholders of every record whose process has
// ended, and the records with them.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxl::quick {

struct Placeholder {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  bool folder = false;
  bool operator==(const Placeholder&) const = default;
};

// What is at `path` now, when it is a regular file or a folder (a link is not followed).
std::optional<Placeholder> placeholder_at(const std::string& path);

// Removes the placeholder when it is still the one made and still empty: a file of 0 bytes, or
// a folder without entries. Answers whether it went.
bool remove_placeholder(const Placeholder& placeholder);

// The record of one process's placeholders under `folder`; an empty folder keeps no record.
class ReservationRecord {
 public:
  explicit ReservationRecord(std::string folder);
  // Writes the set (beside, then renamed into place); an empty set removes the record. A
  // failure is logged: the reservation itself stands without its record.
  void save(const std::vector<Placeholder>& placeholders) const;
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// Removes the placeholders recorded under `folder` by processes that have ended (or ran before
// the machine last started), then their records; a record that cannot be read goes too. Call
// only while holding the instance lock. Answers how many placeholders it removed.
std::size_t remove_abandoned_reservations(const std::string& folder);

}  // namespace vxl::quick
