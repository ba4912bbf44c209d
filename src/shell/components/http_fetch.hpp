#pragma once
// HTTP and HTTPS requests for the pages (libcurl): a request runs to its end on a task of
// the pool, its body waits here until the page reads it through the binary channel or
// cancels the request.
#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "platform/result.hpp"

namespace vxl::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FetchResponse {
  long status = 0;
  std::string status_text;
  std::string url;  // after redirects
  HeaderList headers;
  std::string body;
};

// Receives the body piece by piece instead of keeping it in `body`. `head` holds the final
// status and headers (those of the answer after redirects). Answering false ends the request
// with the error the callback names through `FetchRequest::chunk_refusal`.
using ChunkSink = std::function<bool(const FetchResponse& head, std::string_view chunk)>;

struct FetchRequest {
  std::string url;
  std::string method = "GET";
  HeaderList headers;
  std::optional<long> timeout_ms;
  ChunkSink on_chunk;
};

// Performs one request; redirects are followed, but only ever to http or https. Answers
// "Request cancelled" once `cancelled` is set, and "Download stopped" when `on_chunk` refused
// a piece.
[[nodiscard]] Result<FetchResponse> perform_fetch(const FetchRequest& request, const std::atomic<bool>& cancelled);

// Requests in flight and bodies not read yet, by the page's request id. Managed state.
class Fetches {
 public:
  // Registers a request; the flag turns true when the page cancels it.
  std::shared_ptr<std::atomic<bool>> begin(const std::string& id);
  // Keeps the body of a finished request, unless it was cancelled meanwhile.
  void finish(const std::string& id, std::string body);
  void forget(const std::string& id);
  // Cancels a request in flight or drops an unread body; unknown ids are ignored.
  void cancel(const std::string& id);
  // The body of a finished request, released by reading it.
  std::optional<std::string> take_body(const std::string& id);

 private:
  struct Entry {
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::optional<std::string> body;
  };
  std::mutex m_mutex;
  std::map<std::string, Entry> m_entries;
};

}  // namespace vxl::shell
