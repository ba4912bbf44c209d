/*
 * Downloads one archive into a folder under the home directory, accepts it only if its digest and
 * size match a catalogue asset for this platform, unpacks it and runs the tool checks. The
 * catalogue must be loaded before the transfer, because its largest asset sets the size cap and
 * its list decides afterwards whether the bytes are accepted. The transfer's callbacks share the
 * open file, the announced length and the byte count with the code that follows. Failures up to
 * the digest check remove the archive, and unpacking comes only after that check.
 */
#include "tool_install/dependency_download.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/staged_file.hpp"
#include "platform/unique_fd.hpp"
#include "tool_install/catalogue_fetch.hpp"
#include "tool_install/dependency_archive.hpp"
#include "tool_install/http_transfer.hpp"
#include "tool_install/tool_state.hpp"
#include "tool_install/trust.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

namespace {

void print_line(const std::string& line) {
  // The flush after each line lets progress show at once even when standard output is a pipe or a
  // file.
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::vector<PlatformAsset> verified_downloads(const Manifest& catalogue) {
  std::vector<PlatformAsset> out;
  // Tools without a build for this platform are skipped, so the list can be empty, and the caller
  // must test for that before taking its largest size.
  for (const auto& [id, tool] : catalogue.tools)
    if (auto found = tool.platforms.find(std::string(kPlatformKey)); found != tool.platforms.end())
      out.push_back(found->second);
  return out;
}

Result<std::string> dependency_file_name(std::string_view url) {
  auto slash = url.rfind('/');
  // Cutting at the last "/" means the name itself cannot hold one, so it adds no folder level
  // below the target.
  auto name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  // The archive always lies directly in the tools folder.
  if (name.find_first_of("\\:") != std::string_view::npos)
    return std::unexpected(fmt::format("Refused to save the download under the name {}", name));
  return std::string(name);
}

Result<std::string> download_dependency_archive(shell::App& app, const std::string& url, std::string_view folder,
                                                std::string_view display_name, std::string_view event) {
  print_line(fmt::format("Downloading {} from: {}", display_name, url));
  // What lands here is run by the tool checks and the detection: only bytes over https that
  // are one of the verified catalogue's downloads are ever unpacked.
  if (!url.starts_with("https://"))
    return std::unexpected(fmt::format("Refused to download {}: only https addresses are accepted", url));
  auto home = platform::home_dir();
  if (!home) return std::unexpected(std::string("Unable to determine home directory"));
  // Joined as text, so the folder keeps its trailing "/" in every message.
  std::string target = *home + "/" + std::string(folder);
  std::error_code error;
  std::filesystem::create_directories(target, error);
  if (error)
    return std::unexpected(fmt::format("Failed to create target directory for {}: {}", display_name,
                                       platform::os_error_text(error.value())));
  auto name = VXL_TRY(dependency_file_name(url));
  // Plain text joining: `folder` has to end in "/", or the name would run into the folder's own.
  std::string archive = target + name;
  auto catalogue = resolve_tool_bundle(app, false);
  if (!catalogue)
    return std::unexpected(
        fmt::format("Couldn't check the download against the tools catalogue: {}", catalogue.error()));
  const auto verified = verified_downloads(*catalogue);
  if (verified.empty()) return std::unexpected(std::string("The tools catalogue offers no download for this computer"));
  // `std::ranges::max` needs a non-empty range, which the test above ensures. Assets of 40 MB and
  // 90 MB give a cap of 90 MB whichever is being fetched; the exact size is compared after the
  // download.
  const std::uint64_t cap = std::ranges::max(verified, {}, &PlatformAsset::size).size;
  auto too_large = [&] {
    return std::unexpected(fmt::format("The download for {} is larger than any verified tool download", display_name));
  };

  platform::UniqueFd file;
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  // This transfer gets a flag that stays false. The one raised by `cancel_tool_install` belongs to
  // `ToolState` and does not stop it.
  std::atomic<bool> never{false};
  StreamConsumer consumer{
      .begin = [&](std::optional<std::uint64_t> length) -> Result<void> {
        // Refusing an announced length here comes before the open, so an existing file of that
        // name is not truncated. Without a length, the count in `piece` still keeps the cap.
        if (length && *length > cap) return too_large();
        total = length;
        file.reset(::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!file)
          return std::unexpected(fmt::format("Failed to create file {}: {}", archive, platform::last_os_error_text()));
        return {};
      },
      .piece = [&](std::string_view piece) -> Result<void> {
        // `received` never passes `cap`, so the subtraction cannot wrap around. With a cap of 100
        // and 90 received, a piece of 10 is taken and one of 11 refused.
        if (piece.size() > cap - received) return too_large();
        if (auto written = platform::write_all(file.get(), piece); !written)
          return std::unexpected(
              fmt::format("Failed to write to {}: {}", archive, platform::os_error_text(written.error())));
        received += piece.size();
        // Without a length, or with a length of 0, there is no percentage, and neither event nor
        // line is sent. 512 of 2048 bytes gives 25, printed as "25.00%".
        if (total && *total > 0) {
          double percent = static_cast<double>(received) / static_cast<double>(*total) * 100.0;
          app.emit(event, Json(percent));
          print_line(fmt::format("Downloaded {} - {:.2f}%", display_name, percent));
        }
        return {};
      }};
  StreamSettings settings;
  settings.plain_client = true;
  settings.schemes = Schemes::HttpsOnly;  // also after a redirect
  auto outcome = stream_download(url, settings, never, consumer);
  // Bytes that were never verified do not stay in the tools folder.
  auto discard = [&] {
    // When the transfer ended before `begin` opened the file, nothing is removed, so an older file
    // of the same name stays.
    if (!file) return;
    file.reset();
    std::error_code ignored;
    std::filesystem::remove(archive, ignored);
  };
  switch (outcome.end) {
    case StreamEnd::Fatal:
    case StreamEnd::Cancelled: discard(); return std::unexpected(outcome.text);
    case StreamEnd::UrlFailed: {
      discard();
      // The text after "<url>: " is the client's own.
      auto detail = outcome.text.substr(std::min(outcome.text.size(), url.size() + 2));
      // An HTTP status outside 200 to 299 is reported first, as the most exact cause; 0 means that
      // there is none. After that, `begun` separates a transfer that broke off from a request that
      // failed earlier.
      if (outcome.status != 0 && (outcome.status < 200 || outcome.status > 299))
        return std::unexpected(
            fmt::format("Download for {} failed with status: {}", display_name, http_status_text(outcome.status)));
      if (outcome.begun)
        return std::unexpected(fmt::format("Error while downloading chunk for {}: {}", display_name, detail));
      return std::unexpected(fmt::format("Failed to send request for {}: {}", display_name, detail));
    }
    case StreamEnd::Done: break;
  }
  // `EINVAL` means that this kind of file cannot be synced, which is not a write error.
  if (::fsync(file.get()) != 0 && errno != EINVAL) {
    // Taken before `discard`, whose close and remove could change `errno`.
    auto text = platform::last_os_error_text();
    discard();
    return std::unexpected(fmt::format("Flush error: {}", text));
  }
  // Hashes the file as read back from disk, which is what the extraction will read, and not the
  // pieces as they arrived.
  auto digest = sha256_file_hex(archive);
  if (!digest) {
    discard();
    return std::unexpected(fmt::format("Couldn't read {}: {}", archive, digest.error()));
  }
  // Digest and size must match in one and the same asset. The address is not compared, so a mirror
  // that serves the same bytes is accepted.
  bool known = std::ranges::any_of(
      verified, [&](const PlatformAsset& asset) { return asset.sha256 == *digest && asset.size == received; });
  if (!known) {
    discard();
    return std::unexpected(fmt::format("The archive from {} is not a verified tool download", url));
  }
  // `discard` is no longer used from here on: the extraction deletes the archive itself when it
  // succeeds.
  VXL_TRY(extract_dependency_archive(archive, target));
  auto& state = app.state<ToolState>();
  // Tested only after unpacking, so the files are already in place when this error, or a failed
  // check below, is returned.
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
