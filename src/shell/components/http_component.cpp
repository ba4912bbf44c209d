// plugin:http|… — fetches within the window's address scope; bodies leave over the binary
// channel.
#include <fmt/format.h>

#include "shell/components/binary_channel.hpp"
#include "shell/components/http_fetch.hpp"
#include "shell/components/registration.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

// Deny entries are tried first, so an address matched by both lists is refused. An address matched
// by neither is refused too, which means an empty scope allows nothing.
bool scope_allows(const Scope& scope, std::string_view url) {
  auto matches = [&](const Json& entry) {
    if (!entry.is_object()) return false;
    auto it = entry.find("url");
    return it != entry.end() && it->is_string() && url_matches(it->get<std::string>(), url);
  };
  for (const auto& entry : scope.deny)
    if (matches(entry)) return false;
  for (const auto& entry : scope.allow)
    if (matches(entry)) return true;
  return false;
}

// Headers come as a list of pairs, so their order and repeated names survive: two "Accept" pairs
// give two entries. A value that is not text, such as a number, fails the whole call.
Result<HeaderList> read_headers(const Call& call) {
  auto given = VXL_TRY(call.optional_values("headers"));
  HeaderList out;
  if (!given) return out;
  for (const auto& pair : *given) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return std::unexpected(call.mismatch("headers", invalid_type(pair, "a tuple of size 2")));
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

}  // namespace

void register_http_operations(Shell& shell) {
  // The handlers below look this state up when they run, so it is set up before they are
  // registered.
  shell.states().manage<Fetches>();
  auto& table = shell.components();

  table.add("plugin:http|fetch", Mode::Async, [&shell](Call& call) -> Result<Json> {
    auto id = VXL_TRY(call.text("requestId"));
    FetchRequest request;
    request.url = VXL_TRY(call.text("url"));
    request.method = VXL_TRY(call.optional_text("method")).value_or("GET");
    request.headers = VXL_TRY(read_headers(call));
    if (auto timeout = VXL_TRY(call.optional_count("timeoutMs"))) request.timeout_ms = static_cast<long>(*timeout);
    // Checked before begin(), so a refused request leaves no entry behind.
    if (!scope_allows(shell.grants().scope_for(call.label(), call.command()), request.url))
      return std::unexpected(fmt::format("url not allowed on the configured scope: {}", request.url));

    auto& fetches = call.app().state<Fetches>();
    // The id must be known before the transfer starts; otherwise fetch_cancel could not find the
    // flag while perform_fetch blocks.
    auto cancelled = fetches.begin(id);
    auto response = perform_fetch(request, *cancelled);
    if (!response) {
      fetches.forget(id);
      return std::unexpected(response.error());
    }
    // The body is stored before the answer is returned, so the page can ask for it as soon as it
    // has the status and headers.
    fetches.finish(id, std::move(response->body));
    Json headers = Json::array();
    for (auto& [name, value] : response->headers) headers.push_back(Json::array({name, value}));
    return Json{{"status", response->status},
                {"statusText", response->status_text},
                {"url", response->url},
                {"headers", std::move(headers)}};
  });
  table.add("plugin:http|fetch_cancel", Mode::Sync, [](Call& call) -> Result<Json> {
    call.app().state<Fetches>().cancel(VXL_TRY(call.text("requestId")));
    return nullptr;
  });

  // Unlike register_fs_operations, this does not create the table, so it must have been set up
  // earlier.
  auto& binary = shell.states().get<BinaryOperations>();
  binary.add("plugin:http|fetch_read_body", "GET", [](Call& call, std::string&) -> Result<std::string, ChannelFailure> {
    auto id = call.text("requestId");
    if (!id) return std::unexpected(bad_arguments(id.error()));
    // The body can be taken once; a second read, or one after a cancel, gets 404.
    auto body = call.app().state<Fetches>().take_body(*id);
    if (!body) return std::unexpected(ChannelFailure{404, fmt::format("Unknown request {}", *id)});
    return std::move(*body);
  });
}

}  // namespace vxl::shell
