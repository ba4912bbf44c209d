#pragma once
// The LibreOffice profiles of the program's runs, shared by all its windows. LibreOffice builds
// a profile on its first start in it, which costs about as much as a short conversion; a
// profile kept and lent to one run at a time starts warm. The profiles live in the private
// temporary folder ("vextrel-office-profile-<n>"), so the next start of the program finds them
// warm too; two runs never hold the same one at once. A profile whose run failed, was stopped
// or never gave it back (a window or the program that ended during the run) may be
// half-written: it is built again before it is lent again, and one whose lender has ended is
// removed by the next start (platform::is_abandoned_office_profile).
#include <expected>
#include <mutex>
#include <set>
#include <string>
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

struct LentProfile {
  std::string path;
  // LibreOffice has never started in it.
  bool fresh = false;
};

class OfficeProfiles {
 public:
  explicit OfficeProfiles(std::string folder);

  [[nodiscard]] Result<LentProfile> borrow();
  // Takes back a profile lent by `borrow`; one whose run did not succeed is removed.
  [[nodiscard]] Result<void> give_back(const std::string& path, bool succeeded);

 private:
  std::string m_folder;
  std::mutex m_mutex;
  std::set<std::string> m_lent;
};

// The program's profiles, in the private temporary folder.
OfficeProfiles& office_profiles();

}  // namespace vxl::conversion_jobs
