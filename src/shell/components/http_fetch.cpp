/*
 * Runs single HTTP requests through libcurl and keeps each finished body until it is collected.
 * perform_fetch checks the request, sets up the transfer and blocks while the callbacks fill the
 * response through a shared Received. Fetches maps request ids to a cancel flag and a body under
 * one mutex, so another thread can stop a running transfer. The expected order is begin,
 * perform_fetch with the returned flag, then finish or forget, and at last take_body.
 */
#include "shell/components/http_fetch.hpp"

#include <fmt/format.h>
#include <strings.h>

#include <cctype>

#include "shell/components/curl_library.hpp"
#include "shell/components/test_network.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

// What the callbacks share. The pointers borrow from perform_fetch's arguments and locals, so they
// hold only while that call runs. `refused` records that the sink stopped the transfer, which curl
// itself reports as a mere write error.
struct Received {
  const CurlApi* api;
  FetchResponse* response;
  const std::atomic<bool>* cancelled;
  const ChunkSink* sink = nullptr;
  CURL* curl = nullptr;
  bool refused = false;
};

// Curl treats a return value other than the full chunk size as a failure. With a sink, each chunk
// goes to it and `body` stays empty; without one, the chunks are collected in memory.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  if (received->sink && *received->sink) {
    // perform_fetch fills in the status only after the transfer, but the sink needs it with the
    // first chunk.
    received->api->easy_getinfo(received->curl, CURLINFO_RESPONSE_CODE, &received->response->status);
    if (!(*received->sink)(*received->response, std::string_view(data, size * count))) {
      received->refused = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return size * count;
  }
  received->response->body.append(data, size * count);
  return size * count;
}

// Also strips the line end that curl leaves on header lines: " text/html\r\n" becomes "text/html".
// The casts are needed because isspace is undefined for negative char values.
std::string trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* response = static_cast<Received*>(user)->response;
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or a 100 Continue): only the last one counts.
    response->headers.clear();
    auto first = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, and the text after the second is
    // kept. If the first is missing, the search is skipped, because npos + 1 would wrap to 0 and
    // start over.
    auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    response->status_text = second == std::string_view::npos ? "" : trim(line.substr(second + 1));
    return line.size();
  }
  // Only the first colon splits: "X-Time: 10:30" keeps "10:30" as its value. The blank line that
  // ends the headers has no colon and is passed over.
  auto colon = line.find(':');
  if (colon != std::string_view::npos)
    response->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  return line.size();
}

// A nonzero answer makes curl abort. Curl also calls this while no data arrives, so a cancel is
// noticed during a stalled transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Received*>(user)->cancelled->load() ? 1 : 0;
}

// A zero byte is refused as well, since the text is later passed as a C string and would end
// there.
bool clean_header_text(std::string_view text) {
  for (char c : text)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

}  // namespace

// Blocks until the transfer ends. An HTTP error status such as 404 is still a successful fetch;
// only a refused request, a cancel, a stopped sink or a failed transfer gives an error.
Result<FetchResponse> perform_fetch(const FetchRequest& request, const std::atomic<bool>& cancelled) {
  if (!request.url.starts_with("http://") && !request.url.starts_with("https://"))
    return std::unexpected(fmt::format("Only http and https addresses can be fetched: {}", request.url));
  // A header or method with a line break would smuggle further lines into the request.
  if (!clean_header_text(request.method) || request.method.empty())
    return std::unexpected(fmt::format("Invalid request method {}", request.method));
  for (const auto& [name, value] : request.headers)
    if (name.empty() || !clean_header_text(name) || !clean_header_text(value) || name.find(':') != std::string::npos)
      return std::unexpected(fmt::format("Invalid request header {}", name));

  auto loaded = VXL_TRY(curl_api());
  const CurlApi& api = *loaded;
  CurlEasy curl(api.easy_init(), {&api});
  if (!curl) return std::unexpected(std::string("Couldn’t start an HTTP request"));
  FetchResponse response;
  Received received{&api, &response, &cancelled, &request.on_chunk, curl.get()};
  char error[CURL_ERROR_SIZE] = {0};

  CurlSlist headers(nullptr, {&api});
  bool encoding_given = false;
  for (const auto& [name, value] : request.headers) {
    // Appending to a list that has entries returns the same head, and a failed append leaves the
    // old list intact, so `headers` remains the owner. Curl keeps only a pointer to the list,
    // which must outlive easy_perform.
    curl_slist* list = api.slist_append(headers.get(), fmt::format("{}: {}", name, value).c_str());
    if (!list) return std::unexpected(std::string("Couldn’t start an HTTP request"));
    // The first line starts the list; later ones join it behind the same head.
    if (!headers) headers.reset(list);
    if (strcasecmp(name.c_str(), "Accept-Encoding") == 0) encoding_given = true;
  }

  CURL* c = curl.get();
  auto setopt = api.easy_setopt;
  setopt(c, CURLOPT_URL, request.url.c_str());
  setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A request that began over https never follows a redirect to plain http.
  setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.url.starts_with("https://") ? "https" : "http,https");
  setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  setopt(c, CURLOPT_NOSIGNAL, 1L);
  setopt(c, CURLOPT_ERRORBUFFER, error);
  setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  setopt(c, CURLOPT_WRITEDATA, &received);
  setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  setopt(c, CURLOPT_HEADERDATA, &received);
  setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  setopt(c, CURLOPT_XFERINFODATA, &received);
  // Curl calls the progress function only when this is off; without it a cancel would go unnoticed
  // during the transfer.
  setopt(c, CURLOPT_NOPROGRESS, 0L);
  // A caller that names its own encoding gets the body as it was sent, without decoding by curl.
  if (!encoding_given) setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (headers) setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // HEAD needs its own option: sent as a custom method, it would leave curl waiting for a body
  // that never comes.
  if (request.method == "HEAD")
    setopt(c, CURLOPT_NOBODY, 1L);
  else if (request.method != "GET")
    setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.timeout_ms) setopt(c, CURLOPT_TIMEOUT_MS, *request.timeout_ms);
  apply_test_ca_bundle(api, c);

  CURLcode code = api.easy_perform(c);
  // The flag is tested even when the transfer succeeded, so a cancel that arrives at the last
  // moment still counts. The sink's refusal comes next, before the general error would hide it.
  if (cancelled.load() || code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(std::string("Request cancelled"));
  if (received.refused) return std::unexpected(std::string("Download stopped"));
  if (code != CURLE_OK) {
    std::string reason = error[0] ? std::string(error) : std::string(api.easy_strerror(code));
    return std::unexpected(fmt::format("Couldn’t fetch {}: {}", request.url, reason));
  }
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  char* final_url = nullptr;
  api.easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &final_url);
  // The address belongs to the curl handle and is freed with it, so it is copied into the response
  // here.
  response.url = final_url ? final_url : request.url;
  return response;
}

// The flag is shared, so it stays valid for the running transfer even after the entry is erased.
// Using an id again discards a body left under it.
std::shared_ptr<std::atomic<bool>> Fetches::begin(const std::string& id) {
  std::lock_guard lock(m_mutex);
  auto& entry = m_entries[id];
  entry.cancelled = std::make_shared<std::atomic<bool>>(false);
  entry.body.reset();
  return entry.cancelled;
}

void Fetches::finish(const std::string& id, std::string body) {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(id);
  // A cancel during the transfer leaves the entry in place with its flag set; it is removed here
  // and the late body is dropped.
  if (it == m_entries.end() || it->second.cancelled->load()) {
    if (it != m_entries.end()) m_entries.erase(it);
    return;
  }
  it->second.body = std::move(body);
}

void Fetches::forget(const std::string& id) {
  std::lock_guard lock(m_mutex);
  m_entries.erase(id);
}

void Fetches::cancel(const std::string& id) {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(id);
  if (it == m_entries.end()) return;
  // While the transfer runs, the entry stays, and finish or forget removes it afterwards.
  it->second.cancelled->store(true);
  // A finished request only waits for its body to be read: drop it now.
  if (it->second.body) m_entries.erase(it);
}

std::optional<std::string> Fetches::take_body(const std::string& id) {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(id);
  // An entry without a body belongs to a fetch that is still running; it is left alone and the
  // caller gets none.
  if (it == m_entries.end() || !it->second.body) return std::nullopt;
  auto body = std::move(*it->second.body);
  m_entries.erase(it);
  return body;
}

}  // namespace vxl::shell
