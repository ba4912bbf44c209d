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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxl::conversion_jobs {

using ToolEnvironment = std::vector<std::pair<std::string, std::string>>;

// TeX's own switches: paranoid reading and writing, no shell escape.
void add_tex_confinement(ToolEnvironment& env);

// The files one confined run reads (Pandoc's filter), removed by the destructor: keep it until
// the tool has ended.
class ConfinedRun {
 public:
  ConfinedRun() = default;
  explicit ConfinedRun(std::string file) : m_file(std::move(file)) {}
  ConfinedRun(ConfinedRun&& other) noexcept : m_file(std::exchange(other.m_file, {})) {}
  ConfinedRun(const ConfinedRun&) = delete;
  ConfinedRun& operator=(const ConfinedRun&) = delete;
  ConfinedRun& operator=(ConfinedRun&&) = delete;
  ~ConfinedRun();

 private:
  std::string m_file;
};

// Rewrites one tool run: the arguments and the environment it needs added. Fails with a
// sentence when the rules could not be put in place; the run must not go ahead then.
[[nodiscard]] std::expected<ConfinedRun, std::string> confine_tool_run(std::string_view tool,
                                                                       std::vector<std::string>& args,
                                                                       ToolEnvironment& env);

// The Lua filter's text (for tests).
std::string_view own_pictures_filter();

}  // namespace vxl::conversion_jobs
