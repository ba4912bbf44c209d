#include "app/startup.hpp"

#include <pthread.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/schemes.hpp"
#include "app/services.hpp"
#include "app/test_hooks.hpp"
#include "app/tool_path.hpp"
#include "app/wiring.hpp"
#include "config/builtin_config.hpp"
#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "platform/temp_dir.hpp"
#include "quick/launch_parse.hpp"
#include "quick/reservation_record.hpp"
#include "quick/signal_cleanup.hpp"
#include "shell/asset_scope.hpp"
#include "shell/gtk/gtk_backend.hpp"
#include "shell/log.hpp"
#include "shell/shell.hpp"
#include "shell/components/binary_channel.hpp"
#include "shell/components/dialog_gtk.hpp"
#include "shell/components/dialogs.hpp"
#include "shell/components/restart.hpp"
#include "shell/single_instance.hpp"
#include "platform/result.hpp"

namespace vxl::app {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

bool test_failure(const char* stage) {
#if VXL_TEST_HOOKS
  const char* value = std::getenv("VXL_TEST_FAIL");
  return value && std::strcmp(value, stage) == 0;
#else
  (void)stage;
  return false;
#endif
}

struct ContextJob {
  const assets::AssetTable* assets;
  std::optional<AppContext> context;
  std::string failure;
};

void* run_context_creation(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    if (test_failure("context")) throw std::runtime_error("context creation failed on request");
    job->context = build_app_context(job->assets);
  } catch (const std::exception& error) {
    job->failure = error.what();
  }
  return nullptr;
}

// Builds the context on its own thread with an 8 MiB stack and waits for it.
Result<AppContext> build_context_on_thread(const assets::AssetTable* assets) {
  ContextJob job{assets, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, run_context_creation, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return std::unexpected(std::string("unable to create thread with 8MiB stack: ") + platform::os_error_message(rc));
  pthread_setname_np(thread, "vxl-app-context");
  pthread_join(thread, nullptr);
  if (!job.context)
    return std::unexpected("the generated application context panicked during creation: " + job.failure);
  return std::move(*job.context);
}

Result<void> setup_app(shell::App& app, const std::vector<std::string>& args) {
  if (test_failure("setup")) return std::unexpected(std::string("the set-up hook failed on request"));
  return handle_startup_launch(app, args);
}

// A later start's relative file names are its own working folder's: a file manager runs the
// program in the folder it shows and may pass bare names.
void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& cwd) {
  shell::logger("app_lib")->debug("Launch handed over: args={} cwd={}", Json(args).dump(), Json(cwd).dump());
  if (auto done = handle_quick_launch(app, quick::resolve_launch_files(args, cwd)); !done)
    shell::logger("app_lib")->error("Couldn't handle the app launch: {}", done.error());
}

// A request of the binary channel, answered by the file-access and HTTP components.
shell::SchemeResponse serve_channel(shell::Shell& shell, const shell::SchemeRequest& request) {
  shell::ChannelRequest channel;
  channel.label = request.label;
  channel.page_uri = request.page_uri;
  channel.method = request.method;
  channel.target = request.query.empty() ? request.path : request.path + "?" + request.query;
  for (const auto& [name, value] : request.headers) channel.headers.emplace_back(name, value);
  channel.body.assign(request.body.begin(), request.body.end());
  auto answer = shell::handle_channel_request(shell, std::move(channel));
  shell::SchemeResponse response;
  response.status = answer.status;
  response.content_type = "application/octet-stream";
  for (auto& [name, value] : answer.headers) {
    if (strcasecmp(name.c_str(), "Content-Type") == 0) {
      response.content_type = value;
    } else {
      response.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  response.body.assign(answer.body.begin(), answer.body.end());
  return response;
}

void set_tool_path() {
  const char* previous = std::getenv("PATH");
  auto value = prepend_tool_path(previous ? std::optional<std::string>(previous) : std::nullopt);
  setenv("PATH", value.c_str(), 1);
}

// The folder holding `file`: `folder` beside the program in a build tree, `lib/<packaged>` of an
// unpacked package (bin/vextrel). Empty when neither holds it.
std::string folder_beside_program(std::string_view folder, std::string_view packaged, std::string_view file) {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  for (auto candidate : {program.parent_path() / folder, program.parent_path().parent_path() / "lib" / packaged}) {
    if (std::filesystem::exists(candidate / file, error)) return candidate.string();
  }
  return {};
}

// A start that cannot go on says why on standard error and in a message dialog: a start from
// the desktop has no terminal to read it in.
void tell_start_failure(const std::string& sentence) {
  std::fprintf(stderr, "%s\n", sentence.c_str());
  shell::show_message_before_start("Vextrel", sentence, automation());
}

// Ends the process at once. Tasks of the pool may still run (a child's wait, a download, a
// timer's sleep), and they use the shell, its states and its command tables: destroying those
// under them ended the program with a crash on a task thread on its way out. By now the exit
// path has closed the windows, ended the process trees and flushed the stores, and the kernel
// releases the instance lock and the rest.
[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);

  // Unregistration ends the process before anything else happens.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--unregister-shell") {
      unregister_shell();
      return 0;
    }
  }

  // Before any thread exists: the private temporary folder (exported as TMPDIR) and the tool
  // folders in front of PATH, so that every child inherits both.
  if (auto temp = platform::ensure_private_temp_dir(); !temp) {
    std::fprintf(stderr, "%s\n", temp.error().c_str());
    return 101;
  }
  set_tool_path();
  shell::configure_logging_from_env();
#if VXL_TEST_HOOKS
  for (const auto& arg : args)
    if (arg == "--automation") set_automation(true);
#endif

  // Files typed without their "--" would be dropped in silence: the user is told the form, by a
  // first start and a later one alike.
  if (auto sentence = missing_separator_sentence(args)) {
    tell_start_failure(*sentence);
    return 2;
  }

  // Before the context thread and GTK: a later start hands over and ends without a window.
  std::unique_ptr<shell::SingleInstance> instance;
  std::string working_folder;
  if (char* cwd = ::getcwd(nullptr, 0)) {
    working_folder = cwd;
    std::free(cwd);
  }
  {
    shell::Launch launch{args, working_folder};
    auto claim = shell::SingleInstance::claim({.folder = platform::runtime_dir()}, launch);
    if (!claim) {
      // Without the guard the program still works, only as one more instance.
      std::fprintf(stderr, "single instance unavailable: %s\n", claim.error().c_str());
    } else if (std::holds_alternative<shell::HandedOver>(*claim)) {
      return 0;
    } else if (auto* refused = std::get_if<shell::Refused>(&*claim)) {
      // The instance lives (it holds the lock): a second one beside it would share its files.
      tell_start_failure(refused->reason);
      return 1;
    } else if (std::holds_alternative<shell::Unconfirmed>(*claim)) {
      // Say so instead of reporting a hand-over that may never be handled as a success.
      tell_start_failure("the running Vextrel did not confirm the launch");
      return 1;
    } else if (auto* owned = std::get_if<std::unique_ptr<shell::SingleInstance>>(&*claim)) {
      instance = std::move(*owned);
    }
  }
  // Only the holder of the lock may clear what an earlier run left in the private folder: a
  // running instance's files are never touched.
  if (instance) {
    if (auto removed = platform::remove_stale_temp_entries(platform::temp_dir()))
      shell::logger("app_lib")->info("Removed {} leftovers of an earlier run from {}", removed, platform::temp_dir());
    // Names beside the sources that a killed run reserved and never filled.
    (void)quick::remove_abandoned_reservations(platform::app_data_dir());
  }

  static const assets::AssetTable asset_table(assets::embedded_table());
  auto context = build_context_on_thread(&asset_table);
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }

  shell::Shell shell(shell::Shell::Options{shell::make_invoke_key(), "vxl://localhost", context->grants});
  wire_program(shell, std::move(*context));
  auto& scope = shell.state<shell::AssetScope>();
  shell.set_setup_hook(
      [args = quick::resolve_launch_files(args, working_folder)](shell::App& app) { return setup_app(app, args); });
  if (instance) {
    instance->listen([&shell](shell::Launch launch) { on_second_instance(shell, launch.args, launch.cwd); });
  }

  shell::GtkBackendOptions options;
  options.data_dir = platform::app_data_dir() + "/webkit";
  options.invoke_key = shell.invoke_key();
  options.automation = automation();
  options.default_icon_png = config::window_icon_png();
  options.serve_app = [&shell](const shell::SchemeRequest& request) {
    if (!shell::is_channel_target(request.path)) return serve_front_end(asset_table, request);
    return serve_channel(shell, request);
  };
  // The binary channel reads and writes files: its requests are answered off the main thread.
  options.answer_off_main = [](const shell::SchemeRequest& request) { return shell::is_channel_target(request.path); };
  options.run_task = [&shell](std::function<void()> task) { return shell.spawn(std::move(task)); };
  options.post = [&shell](std::function<void()> fn) { shell.post(std::move(fn)); };
  options.serve_local = [&scope](const shell::SchemeRequest& request) { return serve_asset_file(scope, request); };
  // Media elements read vxl-asset:// files through the program's GStreamer source element.
  options.media_plugin_dir = folder_beside_program("gstreamer-1.0", "gstreamer-1.0", "libgstvxlasset.so");
  options.web_extension_dir = folder_beside_program("web-extensions", "vextrel-web-extensions", "libvxlpage.so");
  options.media_socket_path = platform::temp_dir() + "/media-" + std::to_string(::getpid()) + ".sock";
  options.open_media = [&scope](std::string_view path) -> Result<std::shared_ptr<const shell::OpenFile>, int> {
    auto opened = open_asset_file(scope, path);
    if (!opened) return std::unexpected(opened.error().status);
    return opened->file;
  };
  // The pages' alerts and confirmations are the program's own dialogs (and the tests' queue).
  options.script_dialog = [&shell](shell::ScriptDialog dialog, std::function<void(bool)> answer) {
    shell::answer_script_dialog(shell, std::move(dialog), std::move(answer));
  };
  options.automation_window = [&shell]() -> std::string {
    if (auto handled = handle_startup_launch(shell, {}); !handled)
      shell::logger("app_lib")->error("Couldn't handle the app launch: {}", handled.error());
    return "main";
  };
  auto backend = shell::GtkBackend::create(shell, std::move(options));
  if (!backend) {
    std::fprintf(stderr, "error while running the application: %s\n", backend.error().c_str());
    end_process(101);
  }
  auto* gtk = backend->get();
  shell::set_dialog_parent_lookup([gtk](std::string_view label) { return gtk->native_window(label); });
  shell.set_backend(std::move(*backend));
  shell.handle_termination_signals();
  // Signals that do not take the exit path still remove the names quick convert holds.
  quick::install_signal_cleanup();
  int code = shell.run();
  // The instance stops listening and removes its socket before the lock goes. An installed
  // update starts the new program only after that, so that the new one becomes the instance
  // instead of handing its start over to us.
  instance.reset();
  if (auto program = shell::take_requested_restart()) {
    if (auto started = shell::start_detached(*program); !started)
      shell::logger("app_lib::updater")->warn("Update installation failed: {}", started.error());
  }
  end_process(code);
}

}  // namespace

int app_main(int argc, char** argv) {
  if (run_helper_mode(argc, argv)) return 0;
  // Pool threads may still block in a child's wait: end without running static destructors.
  end_process(run(argc, argv));
}

}  // namespace vxl::app
