/*
 * Supplies the tools catalogue from memory, from the disk cache or from the network. A normal
 * request takes the first copy it finds, and a disk copy also starts a background refresh; a
 * forced refresh goes straight to the network. Network loads run one at a time under a fetch lock,
 * and callers who waited for a load share its outcome. A load tries the configured address, then
 * the fallback, and accepts a catalogue only with a signature that verifies. If all attempts fail,
 * the older copy is answered when there is one.
 */
#include "tool_install/catalogue_fetch.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <mutex>

#include "tool_install/file_io.hpp"
#include "tool_install/http_transfer.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

namespace {

// Copies under the lock, so the caller can use the result while another thread replaces the held
// catalogue.
std::optional<Manifest> memory_copy(ToolState& state) {
  auto guard = state.catalogue.lock();
  if (!guard) return std::nullopt;
  return **guard;
}

void store_memory_copy(ToolState& state, const Manifest& manifest) {
  if (auto guard = state.catalogue.lock()) **guard = manifest;
}

// Written beside and renamed over, so a reader never sees half a file; failures are ignored,
// because a pair that does not verify counts as no cache.
void write_cache(const ManifestPaths& paths, const FetchedManifest& fetched) {
  // The error_code overload reports failure without throwing, so a cache folder that cannot be
  // made does not fail the fetch.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(paths.catalogue).parent_path(), ignored);
  (void)replace_file(paths.catalogue, fetched.bytes);
  (void)replace_file(paths.signature, fetched.signature);
}

}  // namespace

// Answers a message for the first bad sequence, or none for valid text. The bytes E2 82 41 give
// "invalid utf-8 sequence of 2 bytes from index 0"; E2 82 at the end of the text is "incomplete".
std::optional<std::string> utf8_error(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      width = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      width = 3;
      // The narrowed ranges refuse overlong forms (after E0 and F0), surrogates (after ED) and
      // values above U+10FFFF (after F4). They apply to the second byte only.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      width = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
    }
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= n) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      auto next = static_cast<unsigned char>(bytes[i + k]);
      unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      // Here k counts the bytes that were still good before the bad one.
      if (next < lo || next > hi) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", k, i);
    }
    i += width;
  }
  return std::nullopt;
}

// The order is the order of the attempts. Trailing slashes are dropped, so a base ending in "dl//"
// with bundle "core" gives "dl/core/manifest.json".
std::vector<std::string> catalogue_urls(const BundleConfig& config, std::string_view bundle) {
  std::string_view base = config.fallback_base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  return {config.manifest_url, fmt::format("{}/{}/manifest.json", base, bundle)};
}

Result<FetchedManifest> fetch_signed_manifest(const std::string& url, std::string_view key,
                                              std::chrono::steady_clock::time_point deadline) {
  std::vector<BodyRequest> requests{{url, kCatalogueCap}, {url + ".sig", kSignatureCap}};
  bool timed_out = false;
  auto bodies = fetch_bodies(requests, deadline, &timed_out);
  if (!bodies) return std::unexpected(timed_out ? fmt::format("{}: timed out", url) : bodies.error());
  auto& catalogue = (*bodies)[0];
  auto& signature = (*bodies)[1];
  if (auto bad = utf8_error(signature)) return std::unexpected(*bad);
  // Verification reads the bytes exactly as downloaded and must come before they are moved into
  // the result.
  auto manifest = VXL_TRY(verify_manifest(catalogue, signature, key));
  return FetchedManifest{std::move(catalogue), std::move(signature), std::move(manifest)};
}

Result<FetchedManifest> fetch_manifest_with_budget(const std::vector<std::string>& urls,
                                                   std::chrono::nanoseconds budget, std::string_view key) {
  using clock = std::chrono::steady_clock;
  auto overall = clock::now() + budget;
  // With 30 s and two addresses each attempt gets at most 15 s. If the first fails after 2 s, the
  // second ends at 17 s; unused time is not handed on. An empty list divides by 1.
  auto share = budget / static_cast<std::int64_t>(urls.empty() ? 1 : urls.size());
  std::vector<std::string> errors;
  for (const auto& url : urls) {
    auto attempt = std::min(clock::now() + share, overall);
    auto fetched = fetch_signed_manifest(url, key, attempt);
    if (fetched) return fetched;
    errors.push_back(fetched.error());
    if (clock::now() >= overall) break;
  }
  return std::unexpected(fmt::format("Couldn't load tool downloads ({})", fmt::join(errors, "; ")));
}

Result<Manifest> fetch_tool_catalogue(ToolState& state, const BundleConfig& config,
                                      const std::optional<ManifestPaths>& paths,
                                      std::chrono::steady_clock::time_point started_at,
                                      std::chrono::nanoseconds budget) {
  // Held during the whole download, so a second caller waits here instead of starting its own.
  std::lock_guard load(state.catalogue_fetch_lock);
  // A load that finished after this caller asked is fresh enough, and its failure is shared too.
  // If one caller asks at 0 s and another at 1 s, and the first load ends at 4 s, the second takes
  // that outcome since 4 >= 1.
  if (auto last = state.last_catalogue_fetch.lock(); last && **last && (**last)->finished >= started_at)
    return (**last)->outcome;

  std::optional<Manifest> fallback = memory_copy(state);
  if (!fallback) fallback = load_cached_manifest(paths, config.public_key);
  // The bundle of the copy already held decides the fallback address; the configured default
  // serves only when there is no copy.
  auto urls = catalogue_urls(config, fallback ? std::string_view(fallback->bundle) : config.default_bundle);

  auto fetched = fetch_manifest_with_budget(urls, budget, config.public_key);
  Result<Manifest> outcome = std::unexpected(std::string());
  if (fetched) {
    if (paths) write_cache(*paths, *fetched);
    outcome = std::move(fetched->manifest);
  } else if (fallback) {
    // An older copy turns the failed fetch into a success, so the caller does not see the network
    // error.
    outcome = std::move(*fallback);
  } else {
    outcome = std::unexpected(fetched.error());
  }
  if (outcome) store_memory_copy(state, *outcome);
  // Recorded before the fetch lock is released, so the next waiter finds it.
  if (auto last = state.last_catalogue_fetch.lock()) **last = CatalogueFetch{std::chrono::steady_clock::now(), outcome};
  return outcome;
}

Result<Manifest> resolve_tool_bundle(shell::App& app, bool refresh) {
  auto& state = app.state<ToolState>();
  auto config = builtin_bundle_config();
  // No address: said as it is, instead of a lookup of a name that cannot resolve.
  if (!catalogue_address_configured(config)) return std::unexpected(std::string(kNoCatalogueText));
  auto paths = tools_manifest_paths();
  if (!refresh) {
    if (auto held = memory_copy(state)) return *held;
    if (auto cached = load_cached_manifest(paths, config.public_key)) {
      Manifest answer = *cached;
      if (auto guard = state.catalogue.lock()) {
        // Another thread may have stored a catalogue since the first look; that one is kept and
        // answered instead of the disk copy.
        if (!**guard) **guard = std::move(*cached);
        answer = ***guard;
      }
      // The exchange lets through only the caller that finds the flag down, so simultaneous
      // requests start one refresh.
      if (!state.catalogue_refresh.exchange(true)) {
        // Nobody waits for the refresh; a pool that cannot take it just leaves the cached copy.
        (void)app.spawn([&app] { refresh_tool_catalogue(app); });
      }
      return answer;
    }
  }
  // Raised before the foreground load, so a request answered from disk meanwhile does not start a
  // background one.
  state.catalogue_refresh.store(true);
  return fetch_tool_catalogue(state, config, paths, std::chrono::steady_clock::now());
}

// Compares the texts from before and after the load. With nothing in memory the earlier text is
// empty, so any loaded catalogue counts as changed; falling back to the held copy gives equal
// texts and no event.
void refresh_tool_catalogue(shell::App& app) {
  auto& state = app.state<ToolState>();
  auto before = memory_copy(state);
  std::string start_text = before ? write_manifest(*before) : std::string();
  auto outcome =
      fetch_tool_catalogue(state, builtin_bundle_config(), tools_manifest_paths(), std::chrono::steady_clock::now());
  if (!outcome) return;
  if (write_manifest(*outcome) != start_text) app.emit(kCatalogueChangedEvent, Json(nullptr));
}

}  // namespace vxl::tool_install
