#pragma once
// What keeps a converting tool to the document it was given: nothing it reads may come from the
// network or from outside the source's own folder and the tool's installation. Every run is
// also started without a network of its own (processes.cpp); the rules here are each tool's own
// on top of that floor.
//
// - Pandoc drops pictures named by an address or by a path that leaves the source's folder (a
//   Lua filter, written for each run, run before any writer fetches them), and the TeX it runs for PDF opens files
//   only below its working folder and never starts a shell.
// - LibreOffice gets a throwaway profile that updates no links and loads no picture a document
//   only links to.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

using ToolEnvironment = std::vector<std::pair<std::string, std::string>>;

// TeX's own switches: paranoid reading and writing, no shell escape.
void add_tex_confinement(ToolEnvironment& env);

// What one confined run owns, removed by the destructor: the files it reads (Pandoc's filter)
// and the temporary folder it is given as TMPDIR ("vextrel-run-" in the private folder), where
// the tools leave their own working files (Pandoc's "tex2pdf.", LibreOffice's "lu….tmp",
// ImageMagick's pixel caches). A run that was stopped leaves nothing there once it ended; keep
// it until the tool has ended.
class ConfinedRun {
 public:
  ConfinedRun() = default;
  ConfinedRun(ConfinedRun&& other) noexcept
      : readable(std::move(other.readable)),
        m_file(std::exchange(other.m_file, {})),
        m_folder(std::exchange(other.m_folder, {})) {}
  ConfinedRun(const ConfinedRun&) = delete;
  ConfinedRun& operator=(const ConfinedRun&) = delete;
  ConfinedRun& operator=(ConfinedRun&&) = delete;
  ~ConfinedRun();

  void own_file(std::string file) { m_file = std::move(file); }
  void own_folder(std::string folder) { m_folder = std::move(folder); }
  const std::string& folder() const { return m_folder; }
  // What the run may read, for platform::SpawnOptions::readable (empty: anything).
  std::vector<std::string> readable;
  // Puts what the run's child must carry into its command: the folders it may read, and its
  // temporary folder to go with its tree when that is ended.
  void apply_to(platform::SpawnOptions& command) const {
    command.readable = readable;
    command.owned_folder = m_folder;
  }

 private:
  std::string m_file;
  std::string m_folder;
};

// What a Pandoc run, and the TeX it starts, may read: the system's folders (all of "/" but
// the home folders, the temporary and removable-media folders, /dev, /proc and /sys), the
// private temporary folder, the folders of the files it is handed and the paths its options
// name, and in the home folder only Pandoc's, TeX's and the fonts' own folders. Any other
// file, a picture a document names included, cannot be opened: Pandoc reads some pictures
// before any filter sees them.
std::vector<std::string> pandoc_readable(const std::vector<std::string>& args);

// Rewrites one tool run: the arguments and the environment it needs added. Fails with a
// sentence when the rules could not be put in place, or when an input is past what the tool
// may read (check_tool_inputs); the run must not go ahead then.
[[nodiscard]] Result<ConfinedRun> confine_tool_run(std::string_view tool, std::vector<std::string>& args,
                                                   ToolEnvironment& env);

// The Lua filter's text (for tests).
std::string_view own_pictures_filter();

}  // namespace vxl::conversion_jobs
