/*
 * Answers one request on the program's own scheme by running a registered operation on raw bytes.
 * The path becomes an operation key, then the invoke key, the page's origin and the window's grant
 * are checked before the operation is looked up and its method compared. Only after that are the
 * arguments decoded from the query and handed to the body in a Call. Every refusal leaves through
 * failure as plain text with a status, and a success leaves as an octet stream.
 */
#include "shell/components/binary_channel.hpp"

#include <fmt/format.h>
#include <strings.h>

#include "platform/percent_decoding.hpp"
#include "shell/json_limits.hpp"
#include "shell/scheme.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

constexpr std::string_view kPrefix = "/__vxl/";
constexpr std::string_view kOrigin = "vxl://localhost";
constexpr std::string_view kKeyHeader = "X-Vxl-Key";

ChannelResponse failure(int status, std::string message) {
  ChannelResponse out;
  out.status = status;
  out.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                 {"Content-Length", std::to_string(message.size())},
                 {"Cache-Control", "no-store"}};
  out.body = std::move(message);
  return out;
}

const std::string* header(const Headers& headers, std::string_view name) {
  // Header names match in any letter case and the first match wins. Comparing sizes first keeps a
  // name that merely begins with the wanted one from matching.
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return &value;
  return nullptr;
}

}  // namespace

void BinaryOperations::add(std::string key, std::string method, BinaryBody body) {
  // Adding a key a second time replaces the earlier operation.
  m_operations[std::move(key)] = Operation{std::move(method), std::move(body)};
}

const BinaryOperations::Operation* BinaryOperations::find(std::string_view key) const {
  auto it = m_operations.find(key);
  return it == m_operations.end() ? nullptr : &it->second;
}

bool is_channel_target(std::string_view target) { return target.starts_with(kPrefix); }

ChannelResponse handle_channel_request(Shell& shell, ChannelRequest request) {
  std::string_view target = request.target;
  auto query_at = target.find('?');
  std::string_view path = target.substr(0, query_at);
  std::string_view query = query_at == std::string_view::npos ? std::string_view() : target.substr(query_at + 1);
  if (!path.starts_with(kPrefix)) return failure(404, fmt::format("Not found: {}", path));
  auto rest = path.substr(kPrefix.size());
  auto slash = rest.find('/');
  // Exactly two non-empty segments are accepted: "fs/read_file" gives "plugin:fs|read_file", while
  // "fs", "/read_file", "fs/" and "fs/a/b" answer 404.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size() ||
      rest.find('/', slash + 1) != std::string_view::npos)
    return failure(404, fmt::format("Not found: {}", path));
  auto key = fmt::format("plugin:{}|{}", rest.substr(0, slash), rest.substr(slash + 1));

  const std::string* given_key = header(request.headers, kKeyHeader);
  if (!given_key || *given_key != shell.invoke_key())
    return failure(403, fmt::format("Command {} called with an invalid invoke key", key));
  std::string_view uri = request.page_uri;
  if (!(uri.starts_with(kOrigin) && (uri.size() == kOrigin.size() || uri[kOrigin.size()] == '/')))
    return failure(403, fmt::format("Command {} not allowed from this origin", key));
  // Coming before the lookup, this answers 403 to a window without the grant whether or not the
  // operation exists.
  if (!shell.grants().allows(request.label, key))
    return failure(403, fmt::format("Command {} not allowed by ACL", key));

  const BinaryOperations::Operation* operation =
      shell.states().has<BinaryOperations>() ? shell.states().get<BinaryOperations>().find(key) : nullptr;
  if (!operation) return failure(404, fmt::format("Command {} not found", key));
  if (request.method != operation->method)
    return failure(405, fmt::format("Command {} expects the method {}", key, operation->method));

  // Without an args pair the body sees an empty object, so its binders report a missing key. If
  // args occurs more than once, the last one counts.
  Json args = Json::object();
  std::size_t start = 0;
  // The last pair sets start to one past the query's size, which ends the loop; an empty query
  // makes one pass over an empty pair.
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    auto pair = query.substr(start, end - start);
    if (pair.starts_with("args=")) {
      auto decoded = platform::percent_decoded_strictly(pair.substr(5));
      // A discarded value stands for text that cannot be percent-decoded, so it shares the "not a
      // JSON object" answer with malformed JSON; only an exceeded limit reports its own text.
      auto read = decoded ? read_json(*decoded) : Result<Json, JsonFailure>(Json(Json::value_t::discarded));
      if (!read && read.error().over_limit)
        return failure(400, fmt::format("invalid args for command `{}`: {}", key, read.error().text));
      Json parsed = read ? std::move(*read) : Json(Json::value_t::discarded);
      if (parsed.is_discarded() || !parsed.is_object())
        return failure(400, fmt::format("invalid args for command `{}`: not a JSON object", key));
      args = std::move(parsed);
    }
    start = end + 1;
  }

  Call call(shell, key, request.label, std::move(args));
  Result<std::string, ChannelFailure> answer;
  // An exception from a body becomes a 500 answer here instead of escaping into the caller.
  try {
    answer = operation->body(call, request.body);
  } catch (const std::exception& error) {
    answer = std::unexpected(ChannelFailure{500, error.what()});
  }
  if (!answer) return failure(answer.error().status, std::move(answer.error().message));
  ChannelResponse out;
  out.headers = {{"Content-Type", "application/octet-stream"},
                 {"Content-Length", std::to_string(answer->size())},
                 {"Cache-Control", "no-store"}};
  out.body = std::move(*answer);
  return out;
}

}  // namespace vxl::shell
