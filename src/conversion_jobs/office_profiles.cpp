#include "conversion_jobs/office_profiles.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/staged_file.hpp"
#include "platform/temp_dir.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

namespace {

constexpr std::string_view kPrefix = platform::kOfficeProfilePrefix;
// Written into a profile while a run holds it (the lending process's id, so that a later start
// knows a profile whose program ended during its run), removed when the run gave it back in
// good order.
constexpr std::string_view kLentMark = platform::kOfficeLentMark;
// More profiles than this many runs at once are never kept.
constexpr int kMostProfiles = 64;

std::error_code remove_tree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return error;
}

}  // namespace

OfficeProfiles::OfficeProfiles(std::string folder) : m_folder(std::move(folder)) {}

Result<LentProfile> OfficeProfiles::borrow() {
  std::lock_guard lock(m_mutex);
  for (int slot = 0; slot < kMostProfiles; ++slot) {
    std::string path = fmt::format("{}/{}{}", m_folder, kPrefix, slot);
    if (m_lent.contains(path)) continue;
    std::string mark = path + "/" + std::string(kLentMark);
    struct stat info {};
    bool exists = ::lstat(path.c_str(), &info) == 0;
    // Only a folder of this user is used; anything else under the name is cleared away.
    bool usable = exists && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && ::access(mark.c_str(), F_OK) != 0;
    if (exists && !usable) {
      if (auto error = remove_tree(path))
        return std::unexpected(fmt::format("Could not clear the LibreOffice profile {}: {}", path, error.message()));
    }
    bool fresh = !usable;
    if (fresh && ::mkdir(path.c_str(), 0700) != 0)
      return std::unexpected(fmt::format("Could not create the LibreOffice profile {}", path));
    platform::UniqueFd marked(::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!marked || !platform::write_all(marked.get(), std::to_string(::getpid())) || !marked.close())
      return std::unexpected(fmt::format("Could not mark the LibreOffice profile {} as in use", path));
    m_lent.insert(path);
    return LentProfile{path, fresh};
  }
  return std::unexpected(fmt::format("More than {} LibreOffice runs at once", kMostProfiles));
}

Result<void> OfficeProfiles::give_back(const std::string& path, bool succeeded) {
  std::lock_guard lock(m_mutex);
  if (m_lent.erase(path) == 0) return std::unexpected(fmt::format("Not a LibreOffice profile lent to a run: {}", path));
  if (succeeded && ::unlink((path + "/" + std::string(kLentMark)).c_str()) == 0) return {};
  if (auto error = remove_tree(path))
    return std::unexpected(fmt::format("Could not remove the LibreOffice profile {}: {}", path, error.message()));
  return {};
}

OfficeProfiles& office_profiles() {
  static OfficeProfiles profiles(platform::temp_dir());
  return profiles;
}

}  // namespace vxl::conversion_jobs
