#pragma once
// The updater's one record of where the update stands, the lock that serialises checks and
// installations, the converter's busy report, and what the updater takes from the program.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/components/updater.hpp"
#include "shell/locked.hpp"
#include "platform/result.hpp"

namespace vxl::shell {
class App;
}

namespace vxl::updater {

struct UpdateRecord {
  std::string phase;
  std::string current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> notes;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> error;
  std::uint64_t revision = 0;
  std::optional<shell::UpdateOffer> pending_update;
  std::optional<std::string> verified_package;
};

// The configured update settings: the endpoint (with placeholders), the Base64 minisign key.
struct UpdateConfig {
  std::string version;
  std::string endpoint;
  std::string public_key;
  bool require_signed_version = true;
};

// The operations the updater calls, so that tests can stand in for the network, the clock,
// the install step and the restart.
struct UpdateServices {
  using Check = std::function<Result<std::optional<shell::UpdateOffer>>(const shell::UpdaterSettings&,
                                                                        const std::atomic<bool>& cancelled)>;
  using Download = std::function<Result<std::string>(const shell::UpdateOffer&, const shell::UpdateChunk&,
                                                     const std::function<void()>&)>;
  using Install = std::function<Result<std::string>(const shell::UpdateOffer&, std::string_view)>;

  Check check;
  Download download;
  // Answers the program to restart into.
  Install install;
  std::function<void(shell::App&, std::string program)> restart;
  std::function<std::uint64_t()> now_seconds;
  std::function<std::chrono::steady_clock::time_point()> monotonic;
  std::chrono::milliseconds check_limit{20'000};
  // The throttle's day and hour pass this many times faster (the test clock hook).
  double clock_scale = 1.0;
};

// The real component, clock and restart.
UpdateServices system_update_services();

struct UpdateState {
  UpdateState(UpdateConfig config_, UpdateServices services_)
      : config(std::move(config_)), services(std::move(services_)) {}

  shell::Locked<UpdateRecord> record;
  // Held across the network; checks wait for it, installations only try it.
  std::timed_mutex update_lock;
  std::atomic<bool> converter_busy{false};
  const UpdateConfig config;
  const UpdateServices services;
};

inline constexpr std::string_view kStateEvent = "update://state";
inline constexpr std::string_view kWindowClosedEvent = "update-window://closed";

}  // namespace vxl::updater
