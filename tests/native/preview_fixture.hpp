#pragma once
// The editor commands on a headless shell: a private temporary folder, a stand-in file-access
// scope, and preview services whose free space and tools each test chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "compression_editor/commands.hpp"
#include "compression_editor/preview_runs.hpp"
#include "conversion_files_fixture.hpp"
#include "time_scale.hpp"
#include "conversion_files/file_scope_link.hpp"
#include "shell/components/store.hpp"
#include "shell/dispatch.hpp"
#include "shell/headless.hpp"
#include "shell/shell.hpp"

namespace vxl::testing {

inline bool have_program(const char* path) { return ::access(path, X_OK) == 0; }
inline const char* const kFfmpeg = "/usr/bin/ffmpeg";
inline const char* const kMagick = "/usr/bin/convert";  // ImageMagick 6, named exactly
// The start of a stand-in FFmpeg: it answers the version probe a chosen program must pass.
inline const std::string kAnswersVersion = "[ \"$1\" = -version ] && { echo 'ffmpeg version stand-in'; exit 0; }\n";

struct PreviewShell {
  shell::Shell shell{shell::Shell::Options{"key", "vxl://localhost", {}}};
  shell::CommandTable table;
  std::vector<std::string> allowed;  // what the stand-in scope allows
  std::optional<std::uint64_t> free_bytes;
  std::optional<std::string> ffmpeg = std::string(kFfmpeg);
  std::optional<std::string> magick = std::string(kMagick);
  std::vector<std::string> lookups;  // tool ids asked of the detection, in order
  compression_editor::PreviewServices* services = nullptr;
  ScratchDir store_folder;

  PreviewShell() {
    // A page's manualToolPath must be the program the settings name (call() chooses it there).
    shell.states().manage<shell::Stores>(store_folder.path(), [](const Json&) {});
    shell.set_backend(std::make_unique<shell::HeadlessBackend>(shell));
    compression_editor::register_compression_editor_commands(table);
    auto& link = shell.states().manage<conversion_files::FileScopeLink>();
    link.allows = [this](std::string_view, std::string_view, const std::string& path) {
      return std::find(allowed.begin(), allowed.end(), path) != allowed.end();
    };
    link.allow_file = [](const std::string&) {};
    services = &shell.states().manage<compression_editor::PreviewServices>();
    // Real tools on a busy machine get the preview's time limit on the suites' scale.
    services->run_limit = vxl::testing::scaled(services->run_limit);
    services->free_space = [this] { return free_bytes; };
    services->detect_tool = [this](shell::App&, std::string_view id) {
      lookups.emplace_back(id);
      return id == "ffmpeg" ? ffmpeg : magick;
    };
  }

  vxl::Result<vxl::Json> call(const std::string& label, const std::string& command, Json args) {
    if (auto manual = args.find("manualToolPath");
        manual != args.end() && manual->is_string() && !manual->get<std::string>().empty()) {
      auto settings = shell.state<shell::Stores>().open("settings.json");
      if (settings) (*settings)->set("ffmpeg_install_location", Json{{"value", *manual}});
    }
    auto answer = std::make_shared<std::promise<vxl::Result<vxl::Json>>>();
    auto future = answer->get_future();
    bool found = shell::dispatch(shell, table, {command, label, std::move(args), [answer](vxl::Result<vxl::Json> a) {
                                                  answer->set_value(std::move(a));
                                                }});
    if (!found) return std::unexpected("no command " + command);
    return future.get();
  }
  std::string error(const std::string& label, const std::string& command, Json args) {
    auto answer = call(label, command, std::move(args));
    return answer ? "<ok " + answer->dump() + ">" : answer.error();
  }
};

inline constexpr const char* kWorker = "quick-job-6f1c2e4a-9b7d-4c3e-8a21-0d5f4b3c2a19";

}  // namespace vxl::testing
