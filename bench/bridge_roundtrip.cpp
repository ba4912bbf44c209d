// Bridge round trip against a bare script-message-handler round trip, side by side in one run:
// a page calls a trivial command N times through window.__VXL__.invoke (key check, routing,
// dispatch, envelope, ordered delivery), and another page posts N messages to a handler that
// answers at once. Prints both times and their ratio.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>

#include "shell/gtk/gtk_backend.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

using namespace vxl::shell;
using vxl::Json;

namespace {

// Both pages loop this many times after 200 untimed warm-up calls. The per-call figures divide by
// it too: 600 ms would print as 600 * 1000 / 3000 = 200 us per call.
constexpr int kCalls = 3000;

// Each stays empty until its page has reported, so an empty value means "still running" and not a
// time of zero.
std::optional<double> g_bridge_ms;
std::optional<double> g_bare_ms;

// Called after either page reports. The first call finds the other time still empty and returns;
// the second prints and ends the process, so the pages may finish in either order.
void maybe_finish() {
  if (!g_bridge_ms || !g_bare_ms) return;
  fmt::print("bridge round trip: {} calls in {:.1f} ms ({:.1f} us per call)\n", kCalls, *g_bridge_ms,
             *g_bridge_ms * 1000 / kCalls);
  fmt::print("bare handler round trip: {} calls in {:.1f} ms ({:.1f} us per call)\n", kCalls, *g_bare_ms,
             *g_bare_ms * 1000 / kCalls);
  fmt::print("ratio bridge / bare: {:.2f}\n", *g_bridge_ms / *g_bare_ms);
  // `_Exit` does not flush stdio buffers, so without this the results would be lost when stdout is
  // a pipe or a file.
  std::fflush(stdout);
  std::_Exit(0);
}

std::string bridge_page() {
  // Doubled braces are fmt escapes for single ones in the script; `{0}` becomes kCalls. Each call
  // is awaited before the next, so the page measures latency with one call in flight, and the
  // elapsed time travels back as the argument of `bench_report`.
  return fmt::format(R"(<!doctype html><script>
addEventListener('load', async () => {{
  for (let i = 0; i < 200; i++) await window.__VXL__.invoke('bench_echo', {{ n: i }});
  const start = performance.now();
  for (let i = 0; i < {0}; i++) await window.__VXL__.invoke('bench_echo', {{ n: i }});
  await window.__VXL__.invoke('bench_report', {{ ms: performance.now() - start }});
}});
</script>)",
                     kCalls);
}

std::string bare_page() {
  // Stringifies each message and parses each answer, so the bare side also pays for JSON in the
  // page. The final post carries "done:" and the milliseconds, which `on_bare` tells apart because
  // the other messages are JSON objects starting with a brace.
  return fmt::format(R"(<!doctype html><script>
addEventListener('load', async () => {{
  const post = (text) => window.webkit.messageHandlers.bare.postMessage(text);
  for (let i = 0; i < 200; i++) JSON.parse(await post(JSON.stringify({{ n: i }})));
  const start = performance.now();
  for (let i = 0; i < {0}; i++) JSON.parse(await post(JSON.stringify({{ cmd: 'bench_echo', args: {{ n: i }} }})));
  post('done:' + (performance.now() - start));
}});
</script>)",
                     kCalls);
}

gboolean on_bare(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  if (message.starts_with("done:")) {
    // "done:412.5" loses its five-character prefix and is stored as 412.5.
    g_bare_ms = std::stod(message.substr(5));
    maybe_finish();
  }
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":1}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main() {
  Shell shell(Shell::Options{make_invoke_key(), "vxl://localhost", {}});
  CommandTable commands;
  commands.add("bench_echo", Mode::Sync, [](Call& c) -> vxl::Result<Json> { return c.value("n"); });
  commands.add("bench_report", Mode::Sync, [](Call& c) -> vxl::Result<Json> {
    // A report without a usable number still stores 0, so the run can end instead of waiting for
    // this page forever.
    g_bridge_ms = c.number("ms").value_or(0);
    maybe_finish();
    return Json(nullptr);
  });
  // The handler holds `commands` by reference; the table lives in `main` until `run` returns.
  shell.set_invoke_handler([&commands](App& app, Invocation inv) { return dispatch(app, commands, std::move(inv)); });

  GtkBackendOptions options;
  options.data_dir = std::string(g_get_tmp_dir()) + "/vxl-bench-webkit";
  options.invoke_key = shell.invoke_key();
  // The request is ignored: whatever path is asked for, the answer is the benchmark page.
  options.serve_app = [](const SchemeRequest&) {
    SchemeResponse r;
    r.content_type = "text/html";
    auto page = bridge_page();
    r.body.assign(page.begin(), page.end());
    return r;
  };
  auto backend = GtkBackend::create(shell, std::move(options));
  if (!backend) {
    fmt::print(stderr, "{}\n", backend.error());
    return 1;
  }
  shell.set_backend(std::move(*backend));
  shell.set_setup_hook([](App& app) -> vxl::Result<void> {
    WindowConfig definition;
    definition.label = "main";
    definition.url = "index.html";
    definition.width = 200;
    definition.height = 200;
    if (auto built = app.windows().build(definition); !built) return built;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
    // The detail after "::" must match the name registered above and the one the page uses under
    // `messageHandlers`, or the posts never reach `on_bare`.
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_bare), nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), bare_page().c_str(), "https://bench.invalid/");
    return {};
  });
  return shell.run();
}
