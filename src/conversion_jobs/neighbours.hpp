#pragma once
// What this module needs of modules that are not built yet, as declared interfaces. Each
// entry starts as the behaviour those modules give when nothing applies (arguments passed
// through, nothing found, nothing to do); the owning module replaces it at start-up.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace vxl::conversion_jobs {

// Progress of one FFmpeg run of a quick-convert window; owned by that run's stderr reader.
struct QuickProgressTarget {
  std::string input_path;
  std::optional<double> duration_seconds;
};

// An install receipt of the tool installation.
struct Receipt {
  std::string tool, version, bundle, asset, sha256, bin, installed_at;
};

struct NeighbourServices {
  // Media module: the transparency-keeping argument pass of FFmpeg runs, and the 7.1
  // channel-layout fix of AIFF/CAF outputs (true when it rewrote the file).
  std::function<std::expected<std::vector<std::string>, std::string>(const std::string& program,
                                                                      std::vector<std::string> args)>
      alpha_args_blocking;
  std::function<std::expected<bool, std::string>(const std::vector<std::string>& args)> finalize_audio_channel_layout;
  // Quick convert: which reserved quick output an FFmpeg run reports on, and its tracker.
  std::function<std::optional<QuickProgressTarget>(shell::App&, const std::vector<std::string>& args)>
      find_quick_progress_target;
  std::function<void(QuickProgressTarget&, std::string_view line)> track_quick_ffmpeg_progress;
  // Tool installation: install receipts and verified vendor installations.
  std::function<std::optional<Receipt>(std::string_view tool_id)> read_receipt;
  std::function<std::optional<std::string>(const std::string& tools_folder, const Receipt&)> find_vendor_install;
  // Application core and updater: their window handlers, called in this order.
  shell::WindowEventHook on_main_window_event;
  shell::WindowEventHook on_setup_window_event;
  shell::WindowEventHook close_settings_window;
  shell::WindowEventHook close_log_window;
  shell::WindowEventHook on_update_window_closed;
};

// The process-wide table; set its entries before the first window exists.
NeighbourServices& neighbour_services();

// Calls through the table.
std::expected<std::vector<std::string>, std::string> alpha_args_blocking(const std::string& program,
                                                                        std::vector<std::string> args);
std::expected<bool, std::string> finalize_audio_channel_layout(const std::vector<std::string>& args);
std::optional<Receipt> read_receipt(std::string_view tool_id);
std::optional<std::string> find_vendor_install(const std::string& tools_folder, const Receipt& receipt);

}  // namespace vxl::conversion_jobs
