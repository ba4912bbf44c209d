#pragma once
// The two kinds of HTTP transfer the tool installation makes (libcurl, with the client settings
// of download_sources.hpp): small bodies read whole under a deadline and a size cap (the
// catalogue and its signature, fetched side by side), and tool files streamed piece by piece to
// a consumer, with a low-speed limit so that a server that stops sending ends the transfer, and
// the install cancel flag read while the body arrives.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tool_install/download_sources.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

// "404 Not Found"; a code without a standard phrase: "599 <unknown status code>".
std::string http_status_text(long code);

struct BodyRequest {
  std::string url;
  std::size_t cap = 0;  // a longer body fails with "<url>: response too large"
};

// Each request's own time limit, set on the request.
inline constexpr std::chrono::seconds kCatalogueRequestTimeout{8};

// Runs the requests side by side until all have their bodies, one fails (its sentence ends
// everything once the requests before it have ended, the others are abandoned; so the sentence
// is that of the first failing request in order, whichever failed first) or `deadline` passes
// (answers "timed out" with no URL).
// Failures: "<url>: <client text>" or "<url>: HTTP <status>".
[[nodiscard]] Result<std::vector<std::string>> fetch_bodies(const std::vector<BodyRequest>& requests,
                                                            std::chrono::steady_clock::time_point deadline,
                                                            bool* timed_out = nullptr);

// What a streamed transfer does with its body.
struct StreamConsumer {
  // The response was 2xx and its body begins (also for an empty body): e.g. create the file.
  // `total` is the response's Content-Length, when it gave one.
  std::function<Result<void>(std::optional<std::uint64_t> total)> begin;
  // One piece; an error ends the whole download with that text (no further URL).
  std::function<Result<void>(std::string_view piece)> piece;
};

enum class StreamEnd {
  Done,       // the body ended
  UrlFailed,  // this URL failed (`text` is "<url>: ..."); the next URL may be tried
  Fatal,      // the consumer refused (`text` is its sentence); stop
  Cancelled,  // the cancel flag was seen while a body arrived
};

struct StreamOutcome {
  StreamEnd end = StreamEnd::Done;
  std::string text;
  bool begun = false;  // a 2xx body had begun when it ended
  long status = 0;     // the final response's status, when one came
};

struct StreamSettings {
  Schemes schemes = Schemes::HttpAndHttps;
  // Without the tool client's user agent and connection time-out; only the schemes hold.
  bool plain_client = false;
  // A body that brings less than one byte a second for this long ends as a read error.
  std::chrono::seconds low_speed_time{60};
};

StreamOutcome stream_download(const std::string& url, const StreamSettings& settings, const std::atomic<bool>& cancel,
                              const StreamConsumer& consumer);

}  // namespace vxl::tool_install
