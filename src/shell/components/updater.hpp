#pragma once
// The shell's updater component: asks the update endpoint whether a newer release exists,
// downloads an offered package with progress and checks its minisign signature, and installs
// a verified package into the per-user program folder (install_update_package).
//
// The endpoint answers 204 (or 200 with `{}`) when the program is current, and otherwise 200
// with {"version": "2.1.0", "notes": "…" or null, "url": "<package>", "signature": "<Base64 of
// the .minisig file>"}. Only a version strictly greater than the running one counts as an
// offer, so a misconfigured or hostile endpoint cannot push a downgrade.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/components/http_fetch.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

struct UpdaterSettings {
  // The address with {{target}}, {{arch}} and {{current_version}} to fill in.
  std::string endpoint;
  std::string public_key;  // Base64 of a minisign public-key file
  bool require_signed_version = true;
  std::string current_version;
  std::chrono::milliseconds request_timeout{600'000};
};

// An offered release and the request settings of the check that found it.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // Base64 of the .minisig file
  HeaderList headers;
  std::chrono::milliseconds timeout{600'000};
  std::string public_key;
  bool require_signed_version = true;
};

// A package larger than this is refused while it downloads: it is held in memory whole.
inline constexpr std::uint64_t kMaxUpdatePackageBytes = 1ull << 30;

// The endpoint address with its placeholders filled (target "linux", arch "x86_64").
std::string fill_update_endpoint(std::string_view endpoint, std::string_view current_version);

// The endpoint's answer read: none when it offers nothing newer than `current_version`.
[[nodiscard]] Result<std::optional<UpdateOffer>> read_update_answer(const FetchResponse& response,
                                                                    const UpdaterSettings& settings);

class Updater {
 public:
  // Refuses an endpoint that is not http or https, or a missing public key.
  [[nodiscard]] static Result<Updater> create(UpdaterSettings settings);

  // Blocking; ends early with "Request cancelled" once `cancelled` is set.
  [[nodiscard]] Result<std::optional<UpdateOffer>> check(const std::atomic<bool>& cancelled) const;

 private:
  explicit Updater(UpdaterSettings settings) : m_settings(std::move(settings)) {}
  UpdaterSettings m_settings;
};

// Each received piece: its length and the announced size (when Content-Length is a plain
// decimal number).
using UpdateChunk = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

// Downloads the offer's package (statuses outside 200-299 fail), calls `on_end` once the
// stream has ended and then answers the bytes only when the offer's signature holds for them
// (and names the offered version, when the offer requires that).
[[nodiscard]] Result<std::string> download_update(const UpdateOffer& offer, const UpdateChunk& on_chunk,
                                                  const std::function<void()>& on_end,
                                                  std::uint64_t max_bytes = kMaxUpdatePackageBytes);

// The signature check alone (what download_update applies to the bytes it received).
[[nodiscard]] Result<void> verify_update_package(const UpdateOffer& offer, std::string_view package);

}  // namespace vxl::shell
