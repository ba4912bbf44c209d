// libFuzzer target: bridge messages as a page posts them, through the reader, the key and
// origin checks and the router, to a command that answers its arguments back, so every value
// the reader accepts is also copied, compared and printed the way an answer is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge_script.hpp"
#include "shell/headless.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

using namespace vxl::shell;
using vxl::Json;

namespace {

struct Fixture {
  Shell shell{Shell::Options{"key", "vxl://localhost", Grants{}}};
  CommandTable own;

  Fixture() {
    shell.set_backend(std::make_unique<HeadlessBackend>(shell));
    own.add("echo", Mode::Sync, [](Call& call) -> vxl::Result<vxl::Json> { return call.args(); });
    shell.set_invoke_handler(
        [this](App& app, Invocation invocation) { return dispatch(app, own, std::move(invocation)); });
    WindowConfig window;
    window.label = "main";
    (void)shell.windows().build(window);
  }

  void send(std::string_view message) {
    std::optional<vxl::Result<vxl::Json>> answer;
    shell.bridge_message("main", "vxl://localhost/index.html", message,
                         [&](const vxl::Result<vxl::Json>& a) { answer = a; });
    shell.main_queue().drain();
    if (!answer) std::abort();  // a synchronous command answers before the queue is empty
    vxl::Result<std::string> json;
    if (*answer) {
      json = (*answer)->dump(-1, ' ', false, Json::error_handler_t::replace);
      Json copy = **answer;
      if (copy != **answer) std::abort();
    } else {
      json = std::unexpected(answer->error());
    }
    auto envelope = answer_envelope(json);
    // The evaluated script carries the envelope as a string literal that reads back unchanged.
    if (Json::parse(script_string(envelope)) != Json(envelope)) std::abort();
    (void)answer_script(1, "fuzz-1", envelope);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fixture.send(text);
  if (auto posted = read_posted_call(text)) fixture.send(posted->message);
  // The same bytes as the arguments of a call that passes every check.
  fixture.send(std::string(R"({"key":"key","cmd":"echo","args":)") + std::string(text) + "}");
  return 0;
}
