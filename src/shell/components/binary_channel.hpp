#pragma once
// The binary channel: operations that move file contents travel as a fetch on the program's
// own scheme instead of JSON through the message bridge, so tens of megabytes never become
// number arrays.
//
//   <method> vxl://localhost/__vxl/<component>/<operation>?args=<percent-encoded JSON object>
//   header X-Vxl-Key: <the per-process invoke key>
//   body (POST only): the raw bytes
//
// The scheme handler of the window backend hands every request below /__vxl/ to
// handle_channel_request with the label of the web view that made it, and sends back what it
// answers. Checks happen in the bridge's order (key, origin, grants, scopes) with its texts.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/command.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

class Shell;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ChannelRequest {
  std::string label;     // the window of the requesting web view
  std::string page_uri;  // that web view's current URI (the origin check)
  std::string method;    // "GET", "POST", ...
  std::string target;    // path and query: "/__vxl/fs/read_file?args=%7B...%7D"
  Headers headers;
  std::string body;
};

struct ChannelResponse {
  int status = 200;
  Headers headers;
  std::string body;
};

struct ChannelFailure {
  int status;  // 400 arguments, 403 refusals, 404 missing, 500 anything else
  std::string message;
};

// The answer bytes (empty for writes) or a failure with its status.
using BinaryBody = std::function<Result<std::string, ChannelFailure>(Call& call, std::string& body)>;

// The operations served over the channel, by key ("plugin:fs|read_file"). Managed state.
class BinaryOperations {
 public:
  void add(std::string key, std::string method, BinaryBody body);
  struct Operation {
    std::string method;
    BinaryBody body;
  };
  const Operation* find(std::string_view key) const;

 private:
  std::map<std::string, Operation, std::less<>> m_operations;
};

// True for request targets the channel serves (the path starts with /__vxl/).
bool is_channel_target(std::string_view target);

// Runs one request to the end on the calling thread (it may block on file input and output:
// call it off the main thread).
ChannelResponse handle_channel_request(Shell& shell, ChannelRequest request);

// A binder refusal or a scope refusal as a channel failure.
inline ChannelFailure bad_arguments(std::string message) { return {400, std::move(message)}; }

}  // namespace vxl::shell
