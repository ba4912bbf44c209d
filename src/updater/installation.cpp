#include "updater/installation.hpp"

#include <mutex>
#include <vector>

#include "conversion_jobs/registry.hpp"
#include "shell/app.hpp"
#include "shell/log.hpp"
#include "updater/snapshot.hpp"
#include "platform/result.hpp"

namespace vxl::updater {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

Result<std::string> download_package(shell::App& app, UpdateState& state, const shell::UpdateOffer& offer) {
  publish_update_downloading(app);
  std::uint64_t received = 0;
  auto last = state.services.monotonic();
  return state.services.download(
      offer,
      [&](std::size_t length, std::optional<std::uint64_t> total) {
        received += length;
        auto now = state.services.monotonic();
        if (now - last >= kProgressInterval || (total && received == *total)) {
          publish_update_progress(app, received, total);
          last = state.services.monotonic();
        }
      },
      [&] { publish_update_verifying(app); });
}

// The package goes back into the record for a later attempt.
void keep_package(UpdateState& state, std::string package) {
  if (auto record = state.record.lock()) (*record)->verified_package = std::move(package);
}

}  // namespace

Result<Json> install_update(shell::App& app, std::string_view label) {
  if (label != "update") return std::unexpected(std::string("Install from the update window"));
  auto& state = app.state<UpdateState>();
  std::unique_lock serial(state.update_lock, std::try_to_lock);
  if (!serial.owns_lock()) return std::unexpected(std::string("An update is already in progress"));
  if (state.converter_busy.load()) return std::unexpected(std::string(kConverterBusyText));

  shell::UpdateOffer offer;
  std::optional<std::string> package;
  {
    auto record = VXL_TRY(state.record.lock());
    if (!(record)->pending_update) return std::unexpected(std::string("Check for an update first"));
    offer = *(record)->pending_update;
    package = std::exchange((record)->verified_package, std::nullopt);
  }

  if (!package) {
    auto downloaded = download_package(app, state, offer);
    if (!downloaded) {
      shell::logger("app_lib::updater")->warn("Signed update download failed: {}", downloaded.error());
      publish_update_download_failed(app);
      return Json(nullptr);
    }
    package = std::move(*downloaded);
  }

  if (state.converter_busy.load()) {
    keep_package(state, std::move(*package));
    publish_update_retry_error(app, kConverterBusyText);
    return Json(nullptr);
  }
  auto guard = conversion_jobs::guard_update_install();
  if (!guard) {
    keep_package(state, std::move(*package));
    publish_update_retry_error(app, guard.error());
    return Json(nullptr);
  }
  publish_update_installing(app);

  // The install step blocks (unpacking, renames); this command is a pool task already, so it
  // runs here rather than as a second task waited for.
  Result<std::string> installed = std::unexpected(std::string());
  try {
    installed = state.services.install(offer, *package);
  } catch (const std::exception& error) {
    // A step that failed inside still leaves the window a way on: the phase never stays at
    // "installing", which would keep the window open and every check answering it.
    shell::logger("app_lib::updater")->warn("Update installation failed: {}", error.what());
    publish_update_install_failed(app);
    return std::unexpected(std::string(error.what()));
  }
  if (!installed) {
    shell::logger("app_lib::updater")->warn("Update installation failed: {}", installed.error());
    publish_update_install_failed(app);
    return Json(nullptr);
  }
  shell::logger("app_lib::updater")->info("Installed update {}; restarting", offer.version);
  // The guard stays set: the process is on its way out and no conversion may begin meanwhile.
  static std::vector<conversion_jobs::UpdateInstallGuard> kept_until_exit;
  kept_until_exit.push_back(std::move(*guard));
  state.services.restart(app, std::move(*installed));
  return Json(nullptr);
}

}  // namespace vxl::updater
