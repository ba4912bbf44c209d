/*
 * Builds the folder search path for TeX programs and uses it to run pdflatex once, turning the
 * result into a status line or an error. Folder order decides which installation wins, since a
 * path search stops at its first match.
 */
#include "conversion_jobs/tex.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "conversion_jobs/tool_location.hpp"
#include "platform/program_lookup.hpp"
#include "platform/utf8.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

std::vector<std::string> tex_folder_list() {
  std::vector<std::string> folders;
  // Without a home folder there is no entry at all: a relative one would search the
  // current folder.
  if (auto home = home_folder()) folders.push_back(*home + (home->ends_with('/') ? "bin" : "/bin"));
  // Newest first, so 2023 is preferred over 2022 when both are installed. All 24 folders are
  // listed without checking that they exist, as a path search passes over missing ones.
  for (int year = 2023; year >= 2000; --year)
    folders.push_back(fmt::format("/usr/local/texlive/{}/bin/{}", year, kTexArchFolder));
  return folders;
}

std::string tex_search_path() {
  std::vector<std::string> entries;
  if (auto managed = tools_bin_dir()) entries.push_back(*managed);
  for (auto& folder : tex_folder_list()) entries.push_back(std::move(folder));
  const char* own = std::getenv("PATH");
  // An empty entry would mean the current folder, hence the fallback.
  entries.push_back(own && *own ? std::string(own) : platform::system_default_path());
  return fmt::format("{}", fmt::join(entries, ":"));
}

Result<std::string> check_tex(std::chrono::milliseconds limit) {
  std::puts("Checking TeX/LaTeX...");
  platform::SpawnOptions command{.program = "pdflatex", .args = {"--version"}, .env = {{"PATH", tex_search_path()}}};
  auto collected = run_and_collect(std::move(command), limit);
  if (!collected && collected.error().kind == RunFailure::Kind::Spawn)
    return std::unexpected(fmt::format("Could not spawn pdflatex: {}", collected.error().text));
  // Spawn failures have already returned, so this covers other run failures and nonzero exits. The
  // detail is only printed; the caller gets the short sentence.
  if (!collected || collected->status.code != 0) {
    std::string detail = collected ? platform::decode_utf8_lossy(collected->err) : collected.error().text;
    std::printf("pdflatex not found: %s\n", detail.c_str());
    std::fflush(stdout);
    return std::unexpected(std::string("TeX/LaTeX not found"));
  }
  auto line = first_line(platform::decode_utf8_lossy(collected->out));
  // A zero exit with a blank first line still counts as a failure.
  if (line.empty()) return std::unexpected(std::string("pdflatex produced empty output"));
  std::printf("TeX/LaTeX: %s\n", line.c_str());
  std::fflush(stdout);
  return "TeX/LaTeX: " + line;
}

}  // namespace vxl::conversion_jobs
