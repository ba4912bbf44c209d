#pragma once
// The update check: a phase test, then (behind update_lock) the store.json throttle, the
// attempt stamp, the endpoint asked within the check limit, and the offer kept for the
// installation.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "shell/json.hpp"
#include "updater/snapshot.hpp"
#include "platform/result.hpp"

namespace vxl::updater {

inline constexpr const char* kLastSuccessKey = "desktop_update_last_success";
inline constexpr const char* kLastAttemptKey = "desktop_update_last_attempt";
inline constexpr const char* kCheckTimedOutText = "The update check timed out. Try again when you’re online.";

// A stored stamp counts only as a bare JSON integer from 0 to 2^64 - 1.
std::optional<std::uint64_t> read_stamp(const std::optional<Json>& value);

// Whether an unforced check at `now` stays off the network: within a day after the last
// answer or within an hour after the last attempt. A stamp later than `now` never skips.
// With `clock_scale` n the day and the hour pass n times faster (the test clock hook).
bool throttle_skips(std::optional<std::uint64_t> last_success, std::optional<std::uint64_t> last_attempt,
                    std::uint64_t now, double clock_scale = 1.0);

// The updater settings as configured, with the test network overlay applied.
shell::UpdaterSettings update_settings(const UpdateConfig& config);

// Whether the settings name an update address and a key to check with. A build made without
// them has an empty key or the placeholder host (a name under the reserved ".invalid"), and
// its checks fail with kNotSetUpText without going to the network.
bool updates_configured(const shell::UpdaterSettings& settings);

[[nodiscard]] Result<UpdateSnapshot> run_update_check(shell::App& app, bool force);

// The check that opening the update window starts: forced; an error text is published.
void background_update_check(shell::App& app);

}  // namespace vxl::updater
