/*
 * Supplies the real services behind the updater and attaches it to the shell.
 * system_update_services fills a table of functions for checking, downloading, installing,
 * restarting and telling the time, and install stores that table with the configuration in
 * UpdateState, then adds the window event hook. The check code reaches the network and the clock
 * through this table.
 */
#include "updater/install.hpp"

#include <chrono>

#include "shell/components/restart.hpp"
#include "shell/components/test_clock.hpp"
#include "shell/components/update_package.hpp"
#include "updater/commands.hpp"
#include "platform/result.hpp"

namespace vxl::updater {

UpdateServices system_update_services() {
  UpdateServices services;
  services.check = [](const shell::UpdaterSettings& settings,
                      const std::atomic<bool>& cancelled) -> Result<std::optional<shell::UpdateOffer>> {
    auto updater = VXL_TRY(shell::Updater::create(settings));
    return updater.check(cancelled);
  };
  services.download = [](const shell::UpdateOffer& offer, const shell::UpdateChunk& chunk,
                         const std::function<void()>& end) { return shell::download_update(offer, chunk, end); };
  services.install = [](const shell::UpdateOffer& offer, std::string_view package) -> Result<std::string> {
    auto root = VXL_TRY(shell::update_install_root(shell::running_program_path()));
    return shell::install_update_package(root, offer.version, package);
  };
  services.restart = [](shell::App& app, std::string program) { shell::restart_into(app, std::move(program)); };
  services.now_seconds = [] {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A system clock set before 1970 gives a negative count, which the cast would turn into a huge
    // time. It becomes 0 instead, and any later stamp then never skips a check.
    return seconds < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(seconds);
  };
  // The steady clock does not jump when the system time is changed, unlike now_seconds, whose
  // values must stay comparable between runs.
  services.monotonic = [] { return std::chrono::steady_clock::now(); };
  services.clock_scale = shell::test_clock_scale();
  return services;
}

void install(shell::Shell& shell, UpdateConfig config) {
  shell.states().manage<UpdateState>(std::move(config), system_update_services());
  shell.add_window_event_hook(on_update_window_closed);
}

}  // namespace vxl::updater
