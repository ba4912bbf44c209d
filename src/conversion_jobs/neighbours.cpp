#include "conversion_jobs/neighbours.hpp"

namespace vxl::conversion_jobs {

NeighbourServices& neighbour_services() {
  static NeighbourServices services = [] {
    NeighbourServices s;
    // Until the media module installs its own: arguments unchanged, no file patched.
    s.alpha_args_blocking = [](const std::string&, std::vector<std::string> args)
        -> std::expected<std::vector<std::string>, std::string> { return args; };
    s.finalize_audio_channel_layout = [](const std::vector<std::string>&) -> std::expected<bool, std::string> {
      return false;
    };
    // Until quick convert installs its own: no run reports progress.
    s.find_quick_progress_target = [](shell::App&, const std::vector<std::string>&) {
      return std::optional<QuickProgressTarget>();
    };
    s.track_quick_ffmpeg_progress = [](QuickProgressTarget&, std::string_view) {};
    // Until the tool installation installs its own: no receipts, no vendor installations.
    s.read_receipt = [](std::string_view) { return std::optional<Receipt>(); };
    s.find_vendor_install = [](const std::string&, const Receipt&) { return std::optional<std::string>(); };
    return s;
  }();
  return services;
}

std::expected<std::vector<std::string>, std::string> alpha_args_blocking(const std::string& program,
                                                                        std::vector<std::string> args) {
  return neighbour_services().alpha_args_blocking(program, std::move(args));
}

std::expected<bool, std::string> finalize_audio_channel_layout(const std::vector<std::string>& args) {
  return neighbour_services().finalize_audio_channel_layout(args);
}

std::optional<Receipt> read_receipt(std::string_view tool_id) { return neighbour_services().read_receipt(tool_id); }

std::optional<std::string> find_vendor_install(const std::string& tools_folder, const Receipt& receipt) {
  return neighbour_services().find_vendor_install(tools_folder, receipt);
}

}  // namespace vxl::conversion_jobs
