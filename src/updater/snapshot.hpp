#pragma once
// The copy of the update record that the update window sees, and the publishers: every
// change of those fields goes through `publish`, which raises the revision and sends the copy
// as update://state to the `update` window while the record is still locked, so events leave
// in revision order.
#include <optional>
#include <string>

#include "shell/command.hpp"
#include "shell/json.hpp"
#include "updater/update_state.hpp"

namespace vxl::updater {

struct UpdateSnapshot {
  std::uint64_t revision = 0;
  std::string phase;
  std::string current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> notes;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> error;
};

UpdateSnapshot update_state_snapshot(const UpdateRecord& record);
Json snapshot_json(const UpdateSnapshot& snapshot);

inline constexpr const char* kCheckFailedText = "Couldn’t check for updates. Check your connection and try again.";
inline constexpr const char* kNotSetUpText = "Updates aren’t set up for this copy of Vextrel.";
inline constexpr const char* kDownloadFailedText =
    "The update couldn’t be downloaded or verified. Your app hasn’t changed. Try again.";
inline constexpr const char* kInstallFailedText =
    "Couldn’t install the update. Close any other copies of Vextrel and try again.";

// None when the record's lock is poisoned: nothing is published then.
std::optional<UpdateSnapshot> publish_update_checking(shell::App& app);
std::optional<UpdateSnapshot> publish_update_check_result(shell::App& app, std::optional<std::string> latest,
                                                          std::optional<std::string> notes);
std::optional<UpdateSnapshot> publish_update_check_failed(shell::App& app);
// A copy without an update address or key: the error state with this copy's version.
std::optional<UpdateSnapshot> publish_updates_not_set_up(shell::App& app);
std::optional<UpdateSnapshot> publish_update_error(shell::App& app, std::string text);
std::optional<UpdateSnapshot> publish_update_downloading(shell::App& app);
std::optional<UpdateSnapshot> publish_update_progress(shell::App& app, std::uint64_t downloaded,
                                                      std::optional<std::uint64_t> total);
std::optional<UpdateSnapshot> publish_update_verifying(shell::App& app);
std::optional<UpdateSnapshot> publish_update_download_failed(shell::App& app);
std::optional<UpdateSnapshot> publish_update_retry_error(shell::App& app, std::string text);
std::optional<UpdateSnapshot> publish_update_installing(shell::App& app);
std::optional<UpdateSnapshot> publish_update_install_failed(shell::App& app);

// The update commands are open to `main`, `settings` and `update` only (exact labels).
shell::WindowRule update_caller_rule();

// "downloading", "verifying" or "installing".
bool update_busy_phase(std::string_view phase);

}  // namespace vxl::updater
