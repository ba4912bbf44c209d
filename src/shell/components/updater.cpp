/*
 * Turns the endpoint template and the running version into a request, reads the reply into an
 * UpdateOffer, and later fetches and checks the package that offer names. Updater::check runs the
 * first half through fill_update_endpoint and read_update_answer. The offer carries copies of the
 * timeout, key and signing rule, so download_update needs no Updater. Failures travel back as
 * sentences in a Result, and package bytes leave download_update only after verify_update_package
 * has accepted them.
 */
#include "shell/components/updater.hpp"

#include <fmt/format.h>
#include <strings.h>

#include <charconv>

#include "shell/components/minisign.hpp"
#include "shell/components/semver.hpp"
#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

// The search resumes behind the inserted text, so a replacement that contains `what` is not
// replaced again. `what` must not be empty: it would match at every position and the loop would
// not end.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The first Content-Length header decides. A missing, empty or non-decimal value such as "12, 12"
// gives no size, which callers take as unknown rather than as an error.
std::optional<std::uint64_t> announced_size(const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (strcasecmp(name.c_str(), "Content-Length") != 0) continue;
    if (value.empty()) return std::nullopt;
    for (char c : value)
      if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t size = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
    // With only digits left, this catches overflow: a number above 2^64-1 counts as no size.
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return size;
  }
  return std::nullopt;
}

bool names_header(const HeaderList& headers, const char* wanted) {
  for (const auto& [name, value] : headers)
    if (strcasecmp(name.c_str(), wanted) == 0) return true;
  return false;
}

// A missing member, null, another type and an empty string all get the same refusal, so a returned
// text is never empty.
Result<std::string> text_member(const Json& answer, const char* key) {
  auto found = answer.find(key);
  if (found == answer.end() || !found->is_string() || found->get<std::string>().empty())
    return std::unexpected(fmt::format("The update server's answer has no {}", key));
  return found->get<std::string>();
}

}  // namespace

std::string fill_update_endpoint(std::string_view endpoint, std::string_view current_version) {
  std::string url(endpoint);
  replace_all(url, "{{target}}", "linux");
  replace_all(url, "{{arch}}", "x86_64");
  replace_all(url, "{{current_version}}", current_version);
  return url;
}

// The version is judged before `url` and `signature` are read, so an answer with nothing newer
// yields none even when those two are missing.
Result<std::optional<UpdateOffer>> read_update_answer(const FetchResponse& response, const UpdaterSettings& settings) {
  if (response.status == 204) return std::nullopt;
  if (response.status < 200 || response.status > 299)
    return std::unexpected(fmt::format("The update server answered {}", response.status));
  // With exceptions off, malformed JSON parses to a discarded value, which is not an object and so
  // fails the next test.
  auto answer = Json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return std::unexpected(std::string("The update server's answer is not a JSON object"));
  if (answer.empty()) return std::nullopt;
  auto version = text_member(answer, "version");
  if (!version) return std::unexpected(version.error());
  auto offered = parse_semver(*version);
  if (!offered) return std::unexpected(fmt::format("The update server offered an invalid version {}", *version));
  auto running = parse_semver(settings.current_version);
  if (running && compare_semver(*offered, *running) <= 0) return std::nullopt;
  auto url = VXL_TRY(text_member(answer, "url"));
  auto signature = VXL_TRY(text_member(answer, "signature"));
  UpdateOffer offer;
  offer.version = *version;
  // Notes are optional: null or a value that is not a string leaves them unset instead of failing
  // the offer.
  if (auto notes = answer.find("notes"); notes != answer.end() && notes->is_string())
    offer.notes = notes->get<std::string>();
  offer.url = url;
  offer.signature = signature;
  offer.timeout = settings.request_timeout;
  // The key comes from the settings, not from the answer, so the server cannot choose the key its
  // own package is checked against.
  offer.public_key = settings.public_key;
  offer.require_signed_version = settings.require_signed_version;
  return offer;
}

Result<Updater> Updater::create(UpdaterSettings settings) {
  if (!settings.endpoint.starts_with("https://") && !settings.endpoint.starts_with("http://"))
    return std::unexpected(fmt::format("The update endpoint {} is not an http or https address", settings.endpoint));
  if (settings.public_key.empty()) return std::unexpected(std::string("The update public key is not configured"));
  return Updater(std::move(settings));
}

Result<std::optional<UpdateOffer>> Updater::check(const std::atomic<bool>& cancelled) const {
  FetchRequest request;
  request.url = fill_update_endpoint(m_settings.endpoint, m_settings.current_version);
  request.headers = {{"Accept", "application/json"}};
  request.timeout_ms = static_cast<long>(m_settings.request_timeout.count());
  auto response = VXL_TRY(perform_fetch(request, cancelled));
  return read_update_answer(response, m_settings);
}

// The signature is checked first, and only the comment that check returns is compared with the
// version. The signature alone would also hold for an older package signed with the same key.
Result<void> verify_update_package(const UpdateOffer& offer, std::string_view package) {
  auto comment = VXL_TRY(verify_minisign(package, offer.public_key, offer.signature));
  if (offer.require_signed_version) return check_signed_version(comment, offer.version);
  return {};
}

Result<std::string> download_update(const UpdateOffer& offer, const UpdateChunk& on_chunk,
                                    const std::function<void()>& on_end, std::uint64_t max_bytes) {
  FetchRequest request;
  request.url = offer.url;
  request.headers = offer.headers;
  if (!names_header(request.headers, "Accept")) request.headers.emplace_back("Accept", "application/octet-stream");
  // The announced size must count the bytes that are signed, not a compressed form of them.
  if (!names_header(request.headers, "Accept-Encoding")) request.headers.emplace_back("Accept-Encoding", "identity");
  request.timeout_ms = static_cast<long>(offer.timeout.count());
  std::string package;
  // Set when the chunk handler stops the transfer, so that its sentence is reported in place of
  // the fetch's own error.
  std::optional<std::string> refusal;
  request.on_chunk = [&](const FetchResponse& head, std::string_view chunk) {
    if (head.status < 200 || head.status > 299) return true;  // an error page: dropped, judged below
    // Tested before appending, so the buffer never exceeds the limit. With a limit of 10 and 8
    // bytes held, a chunk of 2 is accepted and one of 3 is refused.
    if (package.size() + chunk.size() > max_bytes) {
      refusal = fmt::format("The update package is larger than {} bytes", max_bytes);
      return false;
    }
    package.append(chunk);
    on_chunk(chunk.size(), announced_size(head.headers));
    return true;
  };
  std::atomic<bool> never{false};
  auto response = perform_fetch(request, never);
  if (!response) return std::unexpected(refusal.value_or(response.error()));
  if (response->status < 200 || response->status > 299)
    return std::unexpected(fmt::format("The update package address answered {}", response->status));
  // Without a usable Content-Length this test is skipped, and the signature alone has to reveal a
  // cut-off package.
  if (auto size = announced_size(response->headers); size && *size != package.size())
    return std::unexpected(fmt::format("The update package ended after {} of {} bytes", package.size(), *size));
  // Signals a complete transfer, not a valid package: verification follows and can still fail. No
  // earlier failure reaches this call.
  on_end();
  VXL_TRY(verify_update_package(offer, package));
  return package;
}

}  // namespace vxl::shell
