/*
 * Gives tests a private temporary folder through the TMPDIR variable and lets them call the file
 * commands by name without a window. TempFolderTest points TMPDIR at its scratch subfolder before
 * each test and puts the earlier state back afterwards. FilesShell registers the commands in a
 * table of its own; its scope link answers from `allowed` and records into `added`, so a test
 * fills the first before a call and reads the second after it.
 */
#pragma once
// A scratch folder whose "tmp" subfolder is the program's temporary folder for one test, and
// the converter's file commands on a headless shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "child_test_support.hpp"
#include "conversion_files/commands.hpp"
#include "conversion_files/file_scope_link.hpp"
#include "shell/asset_scope.hpp"
#include "shell/dispatch.hpp"
#include "shell/headless.hpp"
#include "shell/shell.hpp"

namespace vxl::testing {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* previous = std::getenv("TMPDIR")) saved = previous;
    std::filesystem::create_directory(temp);
    ::setenv("TMPDIR", temp.c_str(), 1);
  }
  void TearDown() override {
    if (saved)
      ::setenv("TMPDIR", saved->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  // Names in a folder that begin with `prefix`.
  static std::vector<std::string> names_in(const std::string& folder, std::string_view prefix = "") {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      auto name = entry.path().filename().string();
      if (name.starts_with(prefix)) out.push_back(name);
    }
    return out;
  }

  // Declared before `temp`, whose initializer reads it.
  ScratchDir scratch;
  std::string temp = scratch / "tmp";
  // Stays empty when TMPDIR was unset, so that TearDown removes the variable instead of leaving it
  // set to an empty text.
  std::optional<std::string> saved;
};

struct FilesShell {
  shell::Shell shell{shell::Shell::Options{"key", "vxl://localhost", {}}};
  shell::CommandTable table;
  shell::AssetScope* assets = nullptr;
  // Paths the stand-in file-access scope allows, and what the commands added to it.
  std::vector<std::string> allowed;
  std::vector<std::string> added;

  FilesShell() {
    shell.set_backend(std::make_unique<shell::HeadlessBackend>(shell));
    conversion_files::register_conversion_files_commands(table);
    assets = &shell.states().manage<shell::AssetScope>();
    auto& link = shell.states().manage<conversion_files::FileScopeLink>();
    // Compares whole paths: an allowed folder does not allow the files inside it.
    link.allows = [this](std::string_view, std::string_view, const std::string& path) {
      return std::find(allowed.begin(), allowed.end(), path) != allowed.end();
    };
    link.allow_file = [this](const std::string& path) { added.push_back(path); };
  }

  vxl::Result<vxl::Json> call(const std::string& label, const std::string& command, Json args) {
    // Shared with the callback, so the promise lives until both have let go of it.
    auto answer = std::make_shared<std::promise<vxl::Result<vxl::Json>>>();
    auto future = answer->get_future();
    bool found = shell::dispatch(shell, table, {command, label, std::move(args), [answer](vxl::Result<vxl::Json> a) {
                                                  answer->set_value(std::move(a));
                                                }});
    if (!found) return std::unexpected("no command " + command);
    // Reached only for a command that was found; waits for its answer without a time limit.
    return future.get();
  }
};

}  // namespace vxl::testing
