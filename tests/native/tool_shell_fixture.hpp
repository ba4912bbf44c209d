#pragma once
// A headless shell for tool runs as the setup leaves them: a settings store and a file scope.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_shell_fixture.hpp"
#include "shell/components/file_scope.hpp"
#include "shell/components/store.hpp"

namespace vxl::testing {

// A shell with a settings store and a file scope: the stand-in programs a test passes are
// chosen for their tool in the settings first, as the setup does, and answer its version probe;
// they live in a folder of their own that no window may write, while the folders a test hands
// over take the outputs.
class ToolShell : public ConversionShell {
 public:
  explicit ToolShell(std::vector<std::string> labels = {"main"}) : ConversionShell(std::move(labels)) {
    shell.states().manage<vxl::shell::Stores>(m_stores.path(), [](const Json&) {});
    shell.states().manage<vxl::shell::FileAccess>(shell.grants());
  }

  void hand_over(const std::string& folder) {
    ASSERT_TRUE(shell.state<vxl::shell::FileAccess>().allow_path(folder, true));
  }

  void choose(const std::string& tool, const std::string& program) {
    auto settings = shell.state<vxl::shell::Stores>().open("settings.json");
    ASSERT_TRUE(settings);
    (*settings)->set(tool + "_install_location", Json{{"value", program}});
  }

  // A program that answers the version probes as the tools do, then runs `body`.
  std::string stand_in(std::string_view name, std::string_view body) const {
    return m_programs.script(name, std::string(kVersionAnswers) + std::string(body));
  }

  Slot invoke(const std::string& label, const std::string& command, Json args) {
    if (command == "call_local_tool" && args.contains("manualToolPath") && args["manualToolPath"].is_string() &&
        !args["manualToolPath"].get<std::string>().empty() && args["tool"].is_string())
      choose(args["tool"].get<std::string>(), args["manualToolPath"].get<std::string>());
    return ConversionShell::invoke(label, command, std::move(args));
  }

  vxl::Result<vxl::Json> call(const std::string& label, const std::string& command, Json args) {
    return wait(invoke(label, command, std::move(args)));
  }

 private:
  static constexpr std::string_view kVersionAnswers = R"SH(case "$1" in
  -version) echo 'ffmpeg version stand-in'; exit 0 ;;
  --version) echo 'pandoc stand-in (ImageMagick)'; exit 0 ;;
  --headless) if [ "$2" = --version ]; then echo 'LibreOffice stand-in'; exit 0; fi ;;
esac
)SH";
  // Outside the temporary folders, which every window may write.
  struct ProgramFolder {
    ProgramFolder() {
      std::string pattern = (std::filesystem::current_path() / "vxl-programs-XXXXXX").string();
      path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ProgramFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::string script(std::string_view name, std::string_view body) const {
      std::string file = path + "/" + std::string(name);
      std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
      ::chmod(file.c_str(), 0755);
      return file;
    }
    std::string path;
  };
  ScratchDir m_stores;
  ProgramFolder m_programs;
};

}  // namespace vxl::testing
