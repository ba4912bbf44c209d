#include "app/wiring.hpp"

#include "app/commands.hpp"
#include "conversion_files/file_access_link.hpp"
#include "conversion_jobs/bounded_run.hpp"
#include "conversion_jobs/install.hpp"
#include "conversion_jobs/tool_checks.hpp"
#include "log_window/log_window.hpp"
#include "media_commands/media_commands.hpp"
#include "platform/known_folders.hpp"
#include "quick/install.hpp"
#include "settings_window/settings_window.hpp"
#include "setup_window/setup_window.hpp"
#include "shell/asset_scope.hpp"
#include "shell_menu/shell_menu.hpp"
#include "shell/components/components.hpp"
#include "shell/components/file_scope.hpp"
#include "tool_install/install.hpp"
#include "updater/install.hpp"
#include "window_preferences/window_preferences.hpp"

namespace vxl::app {

void wire_program(shell::Shell& shell, AppContext context, const WiringOptions& options) {
  std::optional<shell::WindowConfig> main_window;
  if (const auto* entry = window_config(context, "main")) main_window = *entry;

  // Window handlers run in the order they are installed here: the main window's remembered
  // size, the setup window, the settings and log mirrors (which close with `main`), the
  // updater; the conversion jobs come last, so that every handler before them still sees a
  // destroyed window's conversions.
  // Detection and the tool-path check probe programs the way the tool checks do.
  tool_install::install(
      shell,
      [](std::string_view tool, const std::string& program) {
        return conversion_jobs::run_tool_version_probe(tool, program);
      },
      [] { return conversion_jobs::check_ffmpeg_and_pandoc(); });
  quick::install(shell,
                 {.record_folder = options.store_folder.empty() ? platform::app_data_dir() : options.store_folder});
  shell_menu::install(shell);
  window_preferences::install(shell, {.main_window = std::move(main_window)});
  setup_window::install(shell);
  settings_window::install(shell);
  log_window::install(shell);
  updater::install(shell, {.version = context.version.text,
                           .endpoint = context.updater.endpoints.empty() ? "" : context.updater.endpoints.front(),
                           .public_key = context.updater.pubkey,
                           .require_signed_version = context.updater.require_signed_version});
  conversion_jobs::install(shell);
  // FFmpeg runs of the tool runner keep transparency and fix 7.1 layouts.
  media::install(shell);
  quick::install_progress_tracking(shell);

  shell.states().manage<shell::AssetScope>();
  shell::register_shell_components(shell, {.store_folder = options.store_folder,
                                           .identity = {.product_name = context.product_name,
                                                        .version = context.version.text,
                                                        .identifier = context.identifier}});
  // Output commits and preview admissions ask the file-access scopes; a destroyed window's
  // staged files go after its conversions were cancelled.
  conversion_files::install(shell);
  // Dropped paths join the file-access run-time scope before the page hears of them.
  shell.set_drop_handler([&shell](const shell::WindowEvent& drop) {
    auto& files = shell.state<shell::FileAccess>();
    // One that cannot be made canonical stays outside: the page is refused at its access.
    for (const auto& path : drop.paths) (void)files.allow_handed_over(path);
  });
  shell.states().manage<AppContext>(std::move(context));
  shell.set_invoke_handler(invoke_handler);
}

}  // namespace vxl::app
