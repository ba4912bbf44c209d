/*
 * Fetches one catalogue asset, proves its checksum, puts the program into the tools folder and
 * records it. install_tool drives the sequence: it picks the asset for this platform, lets
 * download_tool_asset fill the partial file, hands that file to install_downloaded_asset, starts
 * the result through the state's probe and writes the receipt last. During the download each piece
 * goes to the file and the digest together, so nothing is read back for the check. Progress leaves
 * through a sink, and the cancel flag in ToolState is passed down to the download and the vendor
 * installer.
 */
#include "tool_install/tool_download.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/random_names.hpp"
#include "platform/staged_file.hpp"
#include "platform/unique_fd.hpp"
#include "shell/log.hpp"
#include "tool_install/archive_unpack.hpp"
#include "tool_install/detection.hpp"
#include "tool_install/download_sources.hpp"
#include "tool_install/file_io.hpp"
#include "tool_install/install_queue.hpp"
#include "tool_install/overview.hpp"
#include "tool_install/receipts.hpp"
#include "tool_install/trust.hpp"
#include "tool_install/vendor_installer.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

namespace {

using clock = std::chrono::steady_clock;

// The partial file, created or truncated; close-on-exec so a tool started meanwhile does not
// inherit it.
class OutFile {
 public:
  Result<void> open(const std::string& path) {
    m_fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!m_fd) return std::unexpected(platform::last_os_error_text());
    return {};
  }
  Result<void> write(std::string_view bytes) {
    if (auto written = platform::write_all(m_fd.get(), bytes); !written)
      return std::unexpected(platform::os_error_text(written.error()));
    return {};
  }
  void close() { m_fd.reset(); }

 private:
  platform::UniqueFd m_fd;
};

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// One digest for one download: hex() finalises the OpenSSL context, so it is called once, after
// the last update(). A further attempt needs a new object.
class Sha256 {
 public:
  Sha256() : m_ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr); }
  void update(std::string_view bytes) { EVP_DigestUpdate(m_ctx.get(), bytes.data(), bytes.size()); }
  // Writes two lowercase digits per byte, so the 32 bytes of a SHA-256 become 64 characters. The
  // caller compares text exactly, so the catalogue's checksum has to be lowercase too.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_ctx.get(), digest, &length);
    std::string out;
    for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> m_ctx;
};

// The most bytes accepted for an asset of this size. 5000 gives 6024; a size within 1024 of the
// type's maximum gives the maximum, since the plain sum would wrap round to a tiny cap and refuse
// the download.
std::uint64_t size_cap(std::uint64_t size) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  return size > max - 1024 ? max : size + 1024;
}

bool is_vendor_format(std::string_view format) { return format == "windows-msi-admin" || format == "windows-inno"; }

// Works on its own copy of the report, so the tool, index and total set by the caller are carried
// into every phase unchanged.
InstallProgress with_phase(InstallProgress report, std::string_view phase, std::uint64_t received, std::uint64_t size) {
  report.phase = std::string(phase);
  report.received = received;
  report.size = size;
  return report;
}

// What the step after the download needs. `tools` is the root folder, `tool` the id that names the
// folder below it, and `staging` a scratch folder that only the archive route uses.
struct InstallStep {
  PlatformAsset asset;
  std::string partial;
  std::string tools;
  std::string tool;
  std::string staging;
};

// Returns the full path of the installed program. Disk images are refused first, vendor formats go
// to their own installer, and every other format is treated as an archive.
Result<std::string> install_downloaded_asset(const InstallStep& step, const std::atomic<bool>& cancel) {
  if (step.asset.format == "dmg") return std::unexpected(std::string("Disk images can only be installed on macOS"));
  if (is_vendor_format(step.asset.format))
    return install_vendor_installer(step.partial, step.tools, step.tool, step.asset, cancel);
  // Unpacking is given only the staging folder; a failure there returns before the commit to the
  // tool's final folder is reached.
  auto unpacked = VXL_TRY(unpack_tool_archive(step.partial, step.tool, step.staging));
  VXL_TRY(commit_staged_install(unpacked, platform::join_path(step.tools, step.tool)));
  // The catalogue check made `bin` a plain relative path, so the program lies in the tools folder.
  auto parts = plain_relative_components(step.asset.bin);
  if (!parts) return std::unexpected(fmt::format("Unsafe path for {} on {}", step.tool, kPlatformKey));
  // `bin` counts from the tools folder, not from the tool's own: "pandoc/bin/pandoc" becomes
  // <tools>/pandoc/bin/pandoc.
  std::filesystem::path program(step.tools);
  for (const auto& part : *parts) program /= part;
  return program.string();
}

}  // namespace

// Returns at the first address whose bytes match the checksum. A failed address or a mismatch adds
// a line to `errors` and the next one is tried; the collected lines appear only when every address
// has been used up.
Result<void> download_tool_asset(const AssetDownload& download, const std::atomic<bool>& cancel,
                                 const InstallProgress& report, const ProgressSink& sink) {
  std::vector<std::string> errors;
  const auto cap = size_cap(download.size);
  for (const auto& url : download.urls) {
    // File, digest and byte count are made anew for each address, so nothing from a failed attempt
    // enters the next checksum or counts against its cap.
    OutFile file;
    Sha256 digest;
    std::uint64_t received = 0;
    auto last_report = clock::now();
    // Opening truncates the partial file, which drops whatever an earlier address left in it. The
    // announced length is ignored; the cap below goes by the bytes that really arrive.
    StreamConsumer consumer{.begin = [&](std::optional<std::uint64_t>) -> Result<void> {
                              if (auto ok = file.open(download.partial); !ok)
                                return std::unexpected(fmt::format("Couldn't write the download: {}", ok.error()));
                              last_report = clock::now();
                              return {};
                            },
                            .piece = [&](std::string_view piece) -> Result<void> {
                              if (auto ok = file.write(piece); !ok)
                                return std::unexpected(fmt::format("Couldn't write the download: {}", ok.error()));
                              digest.update(piece);
                              received += piece.size();
                              // Checked after the write, so the file can exceed the cap by part of
                              // one piece before the transfer is refused.
                              if (received > cap)
                                return std::unexpected(std::string("The download is larger than expected"));
                              // Limits reports to one per 150 ms or so: with pieces at 0, 100 and
                              // 200 ms only the one at 200 is reported.
                              if (clock::now() - last_report > std::chrono::milliseconds(150)) {
                                last_report = clock::now();
                                sink(with_phase(report, "downloading", received, download.size));
                              }
                              return {};
                            }};
    auto outcome = stream_download(url, download.settings, cancel, consumer);
    file.close();
    // Fatal and Cancelled end the whole download, because another address would not help.
    // `continue` moves on to the next address, while `break` leaves only the switch and goes on to
    // the checksum.
    switch (outcome.end) {
      case StreamEnd::Fatal:
      case StreamEnd::Cancelled: return std::unexpected(outcome.text);
      case StreamEnd::UrlFailed: errors.push_back(outcome.text); continue;
      case StreamEnd::Done: break;
    }
    sink(with_phase(report, "verifying", received, download.size));
    if (digest.hex() == download.sha256) return {};
    errors.push_back(fmt::format("{}: checksum mismatch", url));
  }
  // The message names the asset rather than the scratch file: "tool.tar.xz.partial" is shown as
  // "tool.tar.xz".
  auto name = std::filesystem::path(download.partial).filename().string();
  if (name.ends_with(".partial")) name.resize(name.size() - std::string_view(".partial").size());
  return std::unexpected(fmt::format("Couldn't download {} ({})", name, fmt::join(errors, "; ")));
}

// Catalogue, platform and system version are checked before a folder is made or a byte is fetched.
// The cancel flag is only read on from here, never cleared, so it must be clear when the call
// starts.
Result<void> install_tool(shell::App& app, const Manifest& catalogue, std::string_view tool, InstallProgress progress) {
  auto& state = app.state<ToolState>();
  auto entry = catalogue.tools.find(std::string(tool));
  if (entry == catalogue.tools.end())
    return std::unexpected(fmt::format("{} is not available to download", builtin_tool_name(tool)));
  const auto& name = entry->second.name;
  auto found = entry->second.platforms.find(std::string(kPlatformKey));
  if (found == entry->second.platforms.end())
    return std::unexpected(fmt::format("{} isn't available for this computer yet", name));
  const PlatformAsset asset = found->second;
  if (auto ok = check_os_requirement(kPlatformKey, asset.minimum_os, std::nullopt); !ok)
    return std::unexpected(fmt::format("{}: {}", name, ok.error()));
  auto tools = tools_folder();
  if (!tools) return std::unexpected(std::string("No home folder"));
  auto downloads = platform::join_path(*tools, ".downloads");
  std::error_code error;
  std::filesystem::create_directories(downloads, error);
  if (error) return std::unexpected(platform::os_error_text(error.value()));

  progress.size = asset.size;
  auto sink = [&app](const InstallProgress& report) { emit_install_progress(app, report); };
  sink(with_phase(progress, "downloading", progress.received, asset.size));

  AssetDownload download;
  download.partial = platform::join_path(downloads, asset.asset + ".partial");
  download.size = asset.size;
  download.sha256 = asset.sha256;
  download.settings.low_speed_time = state.download_low_speed_time;
  // An asset with its own address is fetched from there alone and over HTTPS only. Otherwise the
  // addresses are built from the bundle configuration and the scheme setting keeps its default.
  if (asset.download_url) {
    download.urls = {*asset.download_url};
    download.settings.schemes = Schemes::HttpsOnly;
  } else {
    auto config = builtin_bundle_config();
    auto urls = asset_download_urls(config.manifest_url, config.fallback_base_url, catalogue.bundle, asset.asset);
    download.urls.assign(urls.begin(), urls.end());
  }
  // A failed deletion is ignored so that it cannot replace the error or result being returned.
  auto remove_partial = [&] {
    std::error_code ignored;
    std::filesystem::remove(download.partial, ignored);
  };
  if (auto ok = download_tool_asset(download, state.cancel, progress, sink); !ok) {
    remove_partial();
    return ok;
  }

  sink(with_phase(progress, "installing", asset.size, asset.size));
  // The random part of the staging name keeps a leftover folder from an earlier run out of this
  // one. Vendor formats never receive the folder, and removing a path that does not exist is no
  // error.
  InstallStep step{asset, download.partial, *tools, std::string(tool),
                   platform::join_path(*tools, fmt::format(".staging-{}-{}", tool, platform::random_uuid()))};
  // Starts as an error only to have a value; both branches below replace it. Turning an exception
  // into an ordinary error lets the clean-up run on every outcome.
  Result<std::string> program = std::unexpected(std::string());
  try {
    program = install_downloaded_asset(step, state.cancel);
  } catch (const std::exception& failure) {
    program = std::unexpected(fmt::format("the installation step failed: {}", failure.what()));
  }
  // A step that threw is cleaned up like any other: nothing half-made stays behind.
  std::filesystem::remove_all(step.staging, error);
  remove_partial();
  if (!program) return std::unexpected(program.error());

  sink(with_phase(progress, "checking", asset.size, asset.size));
  if (!state.probe) return std::unexpected(std::string("No tool version probe is connected"));
  auto line = state.probe(tool, *program);
  if (!line) return std::unexpected(fmt::format("{} was installed but couldn't be started: {}", name, line.error()));
  // Vendor installs must also report a version line that fits the tool; for archives it is enough
  // that the probe gave a line.
  if (is_vendor_format(asset.format) && !version_output_matches_tool(tool, *line))
    return std::unexpected(fmt::format("{} did not report the expected tool version", name));

  // Written only after the program has answered the probe. The values are matched by position, so
  // their order must follow Receipt's fields. The path is the installed program's full one, which
  // managed_magick and managed_tex_folder read back later.
  Receipt receipt{std::string(tool),
                  asset.version,
                  catalogue.bundle,
                  asset.asset,
                  asset.sha256,
                  *program,
                  rfc3339_utc(std::chrono::system_clock::now())};
  if (auto ok = write_receipt(receipt); !ok) return ok;
  shell::logger("app_lib::tool_install")->info("Installed {} {}", tool, *line);
  return {};
}

}  // namespace vxl::tool_install
