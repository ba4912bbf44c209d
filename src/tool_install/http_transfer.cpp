/*
 * Drives libcurl for two shapes of transfer over a shared client setup. fetch_bodies runs several
 * requests on one multi handle in the calling thread, where each handle's private pointer leads
 * back to its slot; stream_download blocks on one request while callbacks hand its body to a
 * consumer. A callback can only tell libcurl to stop, so it leaves the reason in its slot or
 * context, and the code after the transfer reads that before libcurl's own result. Redirect bodies
 * are swallowed in both, because the write callback sees those too.
 */
#include "tool_install/http_transfer.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "shell/components/curl_library.hpp"
#include "shell/components/test_network.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

namespace {

using shell::CurlApi;
using shell::CurlEasy;
using shell::CurlMulti;

// The phrase comes from this table and not from the server's status line, so a message reads the
// same whatever the server sent.
std::string_view reason_phrase(long code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// Makes a handle ready for set_request_url, which callers run next because it may narrow the
// redirect schemes set here. A plain client gets only the redirect and scheme settings; otherwise
// tool_http_client applies the full set and also reports a null handle.
Result<CurlEasy> client(const CurlApi& api, Schemes schemes, bool plain = false) {
  CurlEasy easy(api.easy_init(), {&api});
  if (plain) {
    if (!easy) return std::unexpected(std::string("Couldn't create the HTTP client"));
    // Even a plain client never follows a redirect to another scheme than http or https.
    const char* allowed = schemes == Schemes::HttpsOnly ? "https" : "http,https";
    api.easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(easy.get(), CURLOPT_MAXREDIRS, 10L);
    api.easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, allowed);
    api.easy_setopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, allowed);
  } else if (auto ok = tool_http_client(api, easy.get(), schemes); !ok) {
    return std::unexpected(ok.error());
  }
  // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
  // several threads.
  api.easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  shell::apply_test_ca_bundle(api, easy.get());
  return easy;
}

// The client's description of a failed transfer: its detailed message when it wrote one.
std::string client_text(const CurlApi& api, CURLcode code, const char* detail) {
  // The error buffer stays empty when libcurl had nothing specific to add; the general text for
  // the code then serves.
  if (detail && *detail) return detail;
  return api.easy_strerror(code);
}

// Gives the status of the latest response received, so during a redirect chain it changes from hop
// to hop; 0 means no response has come yet.
long status_of(const CurlApi& api, CURL* easy) {
  long code = 0;
  api.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// The body of a redirect that the client follows is not the body asked for.
bool is_redirect(long status) { return status >= 300 && status <= 399; }

// One request of fetch_bodies. The write callback fills body and too_large, libcurl writes error,
// and the message loop sets done and failure.
struct BodySlot {
  const CurlApi* api = nullptr;
  const BodyRequest* request = nullptr;
  CurlEasy easy;
  std::string body;
  bool too_large = false;
  bool done = false;
  std::optional<std::string> failure;  // set once done, when the transfer failed
  char error[CURL_ERROR_SIZE] = {};
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* slot = static_cast<BodySlot*>(user);
  std::size_t bytes = size * count;
  // Claiming the bytes as handled lets the transfer go on to the redirect's target without mixing
  // this text into the body.
  if (is_redirect(status_of(*slot->api, slot->easy.get()))) return bytes;
  // The test runs before the append, so the body never grows past the cap. With a cap of 10 and 8
  // bytes held, a piece of 2 fits and a piece of 3 is refused.
  if (slot->body.size() + bytes > slot->request->cap) {
    slot->too_large = true;
    // A count other than the one offered makes libcurl end the transfer with a write error;
    // too_large keeps the real reason.
    return 0;
  }
  slot->body.append(data, bytes);
  return bytes;
}

}  // namespace

std::string http_status_text(long code) { return fmt::format("{} {}", code, reason_phrase(code)); }

Result<std::vector<std::string>> fetch_bodies(const std::vector<BodyRequest>& requests,
                                              std::chrono::steady_clock::time_point deadline, bool* timed_out) {
  if (timed_out) *timed_out = false;
  auto loaded = VXL_TRY(shell::curl_api());
  const CurlApi& api = *loaded;
  CurlMulti multi(api.multi_init(), {&api});
  if (!multi) return std::unexpected(std::string("Couldn't create the HTTP client"));
  // Slots are held by pointer because libcurl keeps their addresses for the callbacks, and a
  // growing vector would otherwise move them.
  std::vector<std::unique_ptr<BodySlot>> slots;
  for (const auto& request : requests) {
    auto slot = std::make_unique<BodySlot>();
    slot->api = &api;
    slot->request = &request;
    auto easy = VXL_TRY(client(api, Schemes::HttpAndHttps));
    slot->easy = std::move(easy);
    CURL* handle = slot->easy.get();
    VXL_TRY(set_request_url(api, handle, request.url, Schemes::HttpAndHttps));
    // This limit belongs to one request: when it runs out, that request fails with its URL in the
    // text and timed_out stays false, unlike when the common deadline passes.
    api.easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                    static_cast<long>(std::chrono::milliseconds(kCatalogueRequestTimeout).count()));
    api.easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
    api.easy_setopt(handle, CURLOPT_WRITEDATA, slot.get());
    api.easy_setopt(handle, CURLOPT_ERRORBUFFER, slot->error);
    // Lets the message loop find the slot from the bare handle that libcurl reports.
    api.easy_setopt(handle, CURLOPT_PRIVATE, slot.get());
    slots.push_back(std::move(slot));
  }
  // Removed from the multi handle before the easy handles are cleaned up, on every path.
  struct Attached {
    const CurlApi& api;
    CURLM* multi;
    std::vector<CURL*> handles;
    ~Attached() {
      for (auto* handle : handles) api.multi_remove_handle(multi, handle);
    }
  } attached{api, multi.get(), {}};
  // Each handle is recorded once it is added, so Attached detaches exactly these. Attached is
  // declared after the slots and the multi handle and is therefore destroyed before them.
  for (auto& slot : slots) {
    api.multi_add_handle(multi.get(), slot->easy.get());
    attached.handles.push_back(slot->easy.get());
  }

  // The failure told is that of the first request in order that failed, whichever ended first:
  // a later request's failure waits until those before it have ended.
  auto decided = [&]() -> std::optional<Result<void>> {
    // No value means keep waiting. If the second of three requests has failed while the first
    // still runs, nothing is decided; once the first succeeds, the second's failure is returned
    // without waiting for the third. An empty list succeeds at once.
    for (const auto& slot : slots) {
      if (!slot->done) return std::nullopt;
      if (slot->failure) return std::unexpected(*slot->failure);
    }
    return Result<void>{};
  };
  while (true) {
    int running = 0;
    if (auto code = api.multi_perform(multi.get(), &running); code != CURLM_OK)
      return std::unexpected(std::string(api.multi_strerror(code)));
    int queued = 0;
    while (CURLMsg* message = api.multi_info_read(multi.get(), &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      BodySlot* slot = nullptr;
      api.easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slot);
      const auto& url = slot->request->url;
      slot->done = true;
      long status = status_of(api, slot->easy.get());
      // The size check comes first because a refused piece also shows up as a libcurl write error,
      // which would hide the cause. The status is judged last, since it matters only for a
      // transfer that completed.
      if (slot->too_large)
        slot->failure = fmt::format("{}: response too large", url);
      else if (message->data.result != CURLE_OK)
        slot->failure = fmt::format("{}: {}", url, client_text(api, message->data.result, slot->error));
      else if (status < 200 || status > 299)
        slot->failure = fmt::format("{}: HTTP {}", url, http_status_text(status));
    }
    if (auto outcome = decided()) {
      if (!*outcome) return std::unexpected(outcome->error());
      break;
    }
    auto now = std::chrono::steady_clock::now();
    // Checked after the outcome, so bodies that are complete by now are still returned even if the
    // deadline has just passed.
    if (now >= deadline) {
      if (timed_out) *timed_out = true;
      return std::unexpected(std::string("timed out"));
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // The cast drops fractions of a millisecond, so 1 is added: with 0.4 ms left the wait is 1 ms
    // and not a busy loop of zero waits. The cap of 100 ms bounds each sleep.
    int wait_ms = static_cast<int>(std::min<long long>(left + 1, 100));
    api.multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr);
  }
  std::vector<std::string> bodies;
  // The bodies come out in the order of the requests, not in the order they finished.
  for (auto& slot : slots) bodies.push_back(std::move(slot->body));
  return bodies;
}

namespace {

// What the callbacks of one stream share with stream_download. The flags record why a callback
// stopped the transfer; the pointers are borrowed and must stay valid until the transfer ends.
struct StreamContext {
  const CurlApi* api = nullptr;
  const StreamConsumer* consumer = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  CURL* easy = nullptr;
  bool begun = false;
  bool bad_status = false;
  bool cancelled = false;
  std::optional<std::string> fatal;
};

// The first piece of the final response decides: a 2xx status begins the body.
bool ensure_begun(StreamContext& context) {
  if (context.begun) return true;
  long status = status_of(*context.api, context.easy);
  if (status < 200 || status > 299) {
    context.bad_status = true;
    return false;
  }
  // Set before begin is called, so begin runs at most once, and an outcome reports begun even when
  // the consumer refused at this point.
  context.begun = true;
  // libcurl gives -1 when the length is unknown, which becomes an empty total; a stated length of
  // 0 is passed on as 0.
  curl_off_t length = -1;
  context.api->easy_getinfo(context.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  auto total = length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt;
  if (auto ok = context.consumer->begin(total); !ok) {
    context.fatal = ok.error();
    return false;
  }
  return true;
}

std::size_t stream_piece(char* data, std::size_t size, std::size_t count, void* user) {
  auto& context = *static_cast<StreamContext*>(user);
  std::size_t bytes = size * count;
  // A redirect that ends up being the final answer is swallowed here as well, and stream_download
  // then fails it by its status.
  if (!context.begun && is_redirect(status_of(*context.api, context.easy))) return bytes;
  if (!ensure_begun(context)) return 0;
  // Read after ensure_begun, so even a download cancelled at its first piece has called begin, and
  // the outcome's begun tells the caller so.
  if (context.cancel->load()) {
    context.cancelled = true;
    return 0;
  }
  if (auto ok = context.consumer->piece(std::string_view(data, bytes)); !ok) {
    context.fatal = ok.error();
    return 0;
  }
  return bytes;
}

// A body that has begun is cancelled without waiting for its next piece, so a server that
// stops sending cannot hold a cancelled install.
int stream_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& context = *static_cast<StreamContext*>(user);
  // Before the body begins, a set flag does not stop the transfer here. A nonzero return makes
  // libcurl abort.
  if (context.begun && context.cancel->load()) {
    context.cancelled = true;
    return 1;
  }
  return 0;
}

}  // namespace

StreamOutcome stream_download(const std::string& url, const StreamSettings& settings, const std::atomic<bool>& cancel,
                              const StreamConsumer& consumer) {
  // Without the HTTP library no address can work: the download stops with its sentence.
  auto loaded = shell::curl_api();
  if (!loaded) return {StreamEnd::Fatal, loaded.error()};
  const CurlApi& api = **loaded;
  auto easy = client(api, settings.schemes, settings.plain_client);
  if (!easy) return {StreamEnd::Fatal, easy.error()};
  StreamContext context{&api, &consumer, &cancel, easy->get()};
  char error[CURL_ERROR_SIZE] = {};
  CURL* handle = easy->get();
  if (auto set = set_request_url(api, handle, url, settings.schemes); !set) return {StreamEnd::Fatal, set.error()};
  api.easy_setopt(handle, CURLOPT_WRITEFUNCTION, stream_piece);
  api.easy_setopt(handle, CURLOPT_WRITEDATA, &context);
  api.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, stream_progress);
  api.easy_setopt(handle, CURLOPT_XFERINFODATA, &context);
  // libcurl calls the progress callback only when this is switched off.
  api.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  // Takes the place of a limit on the whole transfer: a large file may take as long as it needs
  // while bytes keep arriving.
  api.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.low_speed_time.count()));
  api.easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  CURLcode code = api.easy_perform(handle);
  // The callbacks' reasons go first, since a stop they asked for also comes back as a libcurl
  // error and would look like a failure of this URL.
  if (context.fatal) return {StreamEnd::Fatal, *context.fatal, context.begun};
  if (context.cancelled) return {StreamEnd::Cancelled, "cancelled", context.begun};
  long status = status_of(api, handle);
  // bad_status covers an error page whose body was refused, where the code is a write error; the
  // second test covers an answer such as a 404 without a body.
  if (context.bad_status || (code == CURLE_OK && (status < 200 || status > 299)))
    return {StreamEnd::UrlFailed, fmt::format("{}: HTTP {}", url, http_status_text(status)), false, status};
  if (code != CURLE_OK)
    return {StreamEnd::UrlFailed, fmt::format("{}: {}", url, client_text(api, code, error)), context.begun};
  // An empty body never reaches the write callback; it still begins (and truncates).
  if (!ensure_begun(context)) return {StreamEnd::Fatal, context.fatal.value_or(std::string()), true};
  return {StreamEnd::Done, {}, true};
}

}  // namespace vxl::tool_install
