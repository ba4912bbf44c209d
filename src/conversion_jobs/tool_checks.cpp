#include "conversion_jobs/tool_checks.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "conversion_jobs/tool_location.hpp"
#include "platform/temp_dir.hpp"

namespace vxl::conversion_jobs {

namespace {

void print_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string file_url(std::string_view path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// A fresh profile folder, removed when the check ends.
class PrivateProfile {
 public:
  PrivateProfile() {
    std::string pattern = platform::temp_dir() + "/vxl-office-profile-XXXXXX";
    if (::mkdtemp(pattern.data())) m_path = pattern;
  }
  ~PrivateProfile() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace

std::expected<std::string, std::string> check_local_or_global_tool(std::string_view tool_id, std::string_view argument,
                                                                   std::chrono::milliseconds limit) {
  std::vector<std::string> args{std::string(argument)};
  if (tool_id == "magick") {
    auto global = run_tool_version("magick", args, limit);
    if (global) return global;
    auto found = find_magick();
    if (!found) return global;
    return run_tool_version(*found, args, limit);
  }
  std::string program(tool_id);
  std::optional<std::string> local;
  if (auto tools = tools_folder()) {
    auto direct = fmt::format("{}/{}/{}", *tools, tool_id, program);
    auto in_bin = fmt::format("{}/{}/bin/{}", *tools, tool_id, program);
    bool direct_exists = path_exists(direct);
    if (path_exists(in_bin)) {
      local = in_bin;
    } else if (direct_exists) {
      local = direct;
    }
  }
  if (!local) return run_tool_version(program, args, limit);
  auto local_run = run_tool_version(*local, args, limit);
  if (local_run) return local_run;
  std::fprintf(stderr, "Local %s failed: %s. Will try the global command...\n", program.c_str(),
               local_run.error().c_str());
  auto system_run = run_tool_version(program, args, limit);
  if (system_run) return system_run;
  return std::unexpected(
      fmt::format("local {}: {}; system {}: {}", program, local_run.error(), program, system_run.error()));
}

std::expected<std::string, std::string> check_ffmpeg_and_pandoc(std::chrono::milliseconds limit) {
  print_line("Checking FFmpeg...");
  auto ffmpeg = check_local_or_global_tool("ffmpeg", "-version", limit);
  if (!ffmpeg) return std::unexpected("FFmpeg check failed: " + ffmpeg.error());
  print_line("Checking Pandoc...");
  auto pandoc = check_local_or_global_tool("pandoc", "--version", limit);
  if (!pandoc) return std::unexpected("Pandoc check failed: " + pandoc.error());
  print_line("Checking Magick...");
  auto magick = check_local_or_global_tool("magick", "--version", limit);
  if (!magick) return std::unexpected("Magick check failed: " + magick.error());
  auto answer = fmt::format("FFmpeg: {}; Pandoc: {}; Magick {}", *ffmpeg, *pandoc, *magick);
  print_line(answer);
  return answer;
}

std::expected<std::string, std::string> check_libreoffice(std::chrono::milliseconds limit) {
  print_line("Checking Libreoffice...");
  auto managed = find_libreoffice();
  std::string program = path_exists(std::string(kSystemLibreOffice)) ? std::string(kSystemLibreOffice)
                        : managed                                    ? *managed
                                                                     : std::string("soffice");
  PrivateProfile profile;
  std::vector<std::string> args;
  if (!profile.path().empty()) args.push_back("-env:UserInstallation=" + file_url(profile.path()));
  args.push_back("--headless");
  args.push_back("--version");
  auto version = run_tool_version(program, args, limit);
  if (!version) return std::unexpected("Libreoffice check failed: " + version.error());
  auto answer = "Libreoffice: " + *version;
  print_line(answer);
  return answer;
}

}  // namespace vxl::conversion_jobs
