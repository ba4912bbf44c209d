#include "tool_install/dependency_download.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/unique_fd.hpp"
#include "tool_install/dependency_archive.hpp"
#include "tool_install/http_transfer.hpp"
#include "tool_install/tool_state.hpp"

namespace vxl::tool_install {

namespace {

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::expected<std::string, std::string> dependency_file_name(std::string_view url) {
  auto slash = url.rfind('/');
  auto name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  // The archive always lies directly in the tools folder.
  if (name.find_first_of("\\:") != std::string_view::npos)
    return std::unexpected(fmt::format("Refused to save the download under the name {}", name));
  return std::string(name);
}

std::expected<std::string, std::string> download_dependency_archive(shell::App& app, const std::string& url,
                                                                    std::string_view folder,
                                                                    std::string_view display_name,
                                                                    std::string_view event) {
  print_line(fmt::format("Downloading {} from: {}", display_name, url));
  auto home = platform::home_dir();
  if (!home) return std::unexpected(std::string("Unable to determine home directory"));
  // Joined as text, so the folder keeps its trailing "/" in every message.
  std::string target = *home + "/" + std::string(folder);
  std::error_code error;
  std::filesystem::create_directories(target, error);
  if (error)
    return std::unexpected(fmt::format("Failed to create target directory for {}: {}", display_name,
                                       platform::os_error_text(error.value())));
  auto name = dependency_file_name(url);
  if (!name) return std::unexpected(name.error());
  std::string archive = target + *name;

  platform::UniqueFd file;
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  std::atomic<bool> never{false};
  StreamConsumer consumer{
      .begin = [&](std::optional<std::uint64_t> length) -> std::expected<void, std::string> {
        total = length;
        file.reset(::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!file)
          return std::unexpected(fmt::format("Failed to create file {}: {}", archive, platform::last_os_error_text()));
        return {};
      },
      .piece = [&](std::string_view piece) -> std::expected<void, std::string> {
        while (!piece.empty()) {
          auto n = ::write(file.get(), piece.data(), piece.size());
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0)
            return std::unexpected(
                fmt::format("Failed to write to {}: {}", archive, platform::os_error_text(n < 0 ? errno : EIO)));
          received += static_cast<std::uint64_t>(n);
          piece.remove_prefix(static_cast<std::size_t>(n));
        }
        if (total && *total > 0) {
          double percent = static_cast<double>(received) / static_cast<double>(*total) * 100.0;
          app.emit(event, Json(percent));
          print_line(fmt::format("Downloaded {} - {:.2f}%", display_name, percent));
        }
        return {};
      }};
  StreamSettings settings;
  settings.plain_client = true;
  auto outcome = stream_download(url, settings, never, consumer);
  switch (outcome.end) {
    case StreamEnd::Fatal: return std::unexpected(outcome.text);
    case StreamEnd::Cancelled: return std::unexpected(outcome.text);
    case StreamEnd::UrlFailed: {
      // The text after "<url>: " is the client's own.
      auto detail = outcome.text.substr(std::min(outcome.text.size(), url.size() + 2));
      if (outcome.status != 0 && (outcome.status < 200 || outcome.status > 299))
        return std::unexpected(
            fmt::format("Download for {} failed with status: {}", display_name, http_status_text(outcome.status)));
      if (outcome.begun)
        return std::unexpected(fmt::format("Error while downloading chunk for {}: {}", display_name, detail));
      return std::unexpected(fmt::format("Failed to send request for {}: {}", display_name, detail));
    }
    case StreamEnd::Done: break;
  }
  if (::fsync(file.get()) != 0 && errno != EINVAL)
    return std::unexpected(fmt::format("Flush error: {}", platform::last_os_error_text()));
  if (auto ok = extract_dependency_archive(archive, target); !ok) return std::unexpected(ok.error());
  auto& state = app.state<ToolState>();
  if (!state.checks) return std::unexpected(std::string("No tool checks are connected"));
  auto checked = state.checks();
  if (!checked)
    return std::unexpected(fmt::format(
        "Tools downloaded to {} but could not be run: {}. This usually means macOS security blocked the binaries, an "
        "antivirus / endpoint agent is interfering, or the install directory is on a filesystem that disallows "
        "execution. Try reinstalling, or set a custom tool location.",
        target, checked.error()));
  return *checked;
}

}  // namespace vxl::tool_install
