/*
 * Decides whether to ask the update endpoint, asks it within a time limit, and keeps the outcome
 * in UpdateState and in two stamps in store.json. run_update_check drives the rest: it builds the
 * settings, tests that they are usable, applies the throttle to the stored stamps, then runs the
 * request on a separate thread. Checks take turns on update_lock, while the record's own lock is
 * held only for short reads and writes. background_update_check is the forced form, which
 * publishes an error instead of returning it.
 */
#include "updater/check.hpp"

#include <cctype>
#include <future>
#include <system_error>
#include <thread>
#include <memory>

#include "shell/app.hpp"
#include "shell/components/store.hpp"
#include "shell/components/test_network.hpp"
#include "shell/log.hpp"
#include "platform/result.hpp"

namespace vxl::updater {

namespace {

constexpr double kSuccessWindow = 86'400;
constexpr double kAttemptWindow = 3'599;

Result<void> write_stamp(shell::Store& store, const char* key, std::uint64_t now) {
  store.set(key, Json(now));
  return store.save();
}

}  // namespace

// Negative numbers, fractions and text give no stamp, which throttle_skips treats as no earlier
// check, so a damaged value cannot hold back a new one.
std::optional<std::uint64_t> read_stamp(const std::optional<Json>& value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

bool throttle_skips(std::optional<std::uint64_t> last_success, std::optional<std::uint64_t> last_attempt,
                    std::uint64_t now, double clock_scale) {
  // A scale below 1 falls back to 1, so scaling can only shorten the windows. At 60, an attempt 60
  // seconds old counts as 3600 and no longer skips.
  const double scale = clock_scale >= 1.0 ? clock_scale : 1.0;
  auto passed = [&](std::uint64_t stamp) { return static_cast<double>(now - stamp) * scale; };
  // The comparison with now guards the unsigned subtraction: a stamp of 2^64 - 1 read at 1000
  // would otherwise wrap to an age of 1001 and skip.
  if (last_success && now >= *last_success && passed(*last_success) < kSuccessWindow) return true;
  // An attempt at 1000 still skips at 4599 (age 3599) but not at 4600.
  if (last_attempt && now >= *last_attempt && passed(*last_attempt) <= kAttemptWindow) return true;
  return false;
}

shell::UpdaterSettings update_settings(const UpdateConfig& config) {
  shell::UpdaterSettings settings;
  settings.endpoint = shell::test_network_value("updateEndpoint").value_or(config.endpoint);
  settings.public_key = shell::test_network_value("updatePublicKey").value_or(config.public_key);
  settings.require_signed_version = config.require_signed_version;
  settings.current_version = config.version;
  return settings;
}

bool updates_configured(const shell::UpdaterSettings& settings) {
  auto blank = [](std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; };
  if (blank(settings.public_key) || settings.public_key.find("@VXL_") != std::string::npos) return false;
  std::string_view endpoint = settings.endpoint;
  if (endpoint.find("@VXL_") != std::string_view::npos) return false;
  auto scheme = endpoint.find("://");
  if (scheme == std::string_view::npos) return false;
  auto host = endpoint.substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/:?#"));
  std::string lowered(host);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (lowered.ends_with('.')) lowered.pop_back();
  return !lowered.empty() && lowered != "invalid" && !lowered.ends_with(".invalid");
}

Result<UpdateSnapshot> run_update_check(shell::App& app, bool force) {
  auto& state = app.state<UpdateState>();
  {
    // A busy phase is answered from the record at once, without waiting for update_lock. The block
    // releases the record before that wait begins.
    auto record = VXL_TRY(state.record.lock());
    if (update_busy_phase((record)->phase)) return update_state_snapshot(*record);
  }
  std::unique_lock serial(state.update_lock);

  auto settings = update_settings(state.config);
  if (!updates_configured(settings)) {
    auto published = publish_updates_not_set_up(app);
    if (!published) return std::unexpected(std::string(shell::kPoisonedLock));
    return *published;
  }

  if (!app.states().has<shell::Stores>()) return std::unexpected(std::string("The key-value store is not available"));
  auto store = VXL_TRY(app.state<shell::Stores>().open("store.json"));
  // Read only once update_lock is held, so an unforced caller that waited for another check sees
  // the stamps that check wrote.
  auto last_success = read_stamp((store)->get(kLastSuccessKey));
  auto last_attempt = read_stamp((store)->get(kLastAttemptKey));

  if (!force && throttle_skips(last_success, last_attempt, state.services.now_seconds(), state.services.clock_scale)) {
    auto record = VXL_TRY(state.record.lock());
    return update_state_snapshot(*record);
  }

  publish_update_checking(app);
  // Saved before the request, so a failed or timed-out check also counts against the hour.
  VXL_TRY(write_stamp(*store, kLastAttemptKey, state.services.now_seconds()));

  // The component's own request time-out is long (a slow package download must not fail);
  // the check itself gets a shorter limit. A check that outlives it finishes on its own thread
  // and is ignored.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto outcome = std::make_shared<std::promise<Result<std::optional<shell::UpdateOffer>>>>();
  auto answer = outcome->get_future();
  auto check = state.services.check;
  // A thread of its own, not a pool task: this code runs on a pool worker itself and must not
  // wait for another task of the same pool.
  Result<void> spawned;
  try {
    // The thread owns copies of the settings and shares the flag and the promise, so it can
    // outlive this call after a time-out and still set its value.
    std::thread([check, settings, cancelled, outcome] {
      try {
        outcome->set_value(check(settings, *cancelled));
      } catch (const std::exception& error) {
        outcome->set_value(std::unexpected(std::string(error.what())));
      }
    }).detach();
  } catch (const std::system_error& error) {
    spawned = std::unexpected(std::string(error.what()));
  }
  Result<std::optional<shell::UpdateOffer>> result = std::unexpected(std::string());
  if (!spawned) {
    result = std::unexpected(spawned.error());
  } else if (answer.wait_for(state.services.check_limit) != std::future_status::ready) {
    cancelled->store(true);
    result = std::unexpected(std::string(kCheckTimedOutText));
  } else {
    result = answer.get();
  }

  if (!result) {
    shell::logger("app_lib::updater")->warn("Update check failed: {}", result.error());
    auto published = publish_update_check_failed(app);
    if (!published) return std::unexpected(std::string(shell::kPoisonedLock));
    return *published;
  }

  // Copied out before the offer is moved into the record. A successful answer without an offer
  // leaves both empty and still counts as a success.
  std::optional<std::string> latest;
  std::optional<std::string> notes;
  if (*result) {
    latest = (*result)->version;
    notes = (*result)->notes;
  }
  {
    auto record = VXL_TRY(state.record.lock());
    (record)->pending_update = std::move(*result);
    (record)->verified_package.reset();
  }
  VXL_TRY(write_stamp(*store, kLastSuccessKey, state.services.now_seconds()));
  auto published = publish_update_check_result(app, std::move(latest), std::move(notes));
  if (!published) return std::unexpected(std::string(shell::kPoisonedLock));
  return *published;
}

void background_update_check(shell::App& app) {
  auto result = run_update_check(app, true);
  if (!result) publish_update_error(app, result.error());
}

}  // namespace vxl::updater
