/*
 * Carries a page's calls from the bridge to a handler and brings answers and events back by way of
 * the main thread. A message is size-checked, read either at once or by a pooled reader, then
 * checked for shape, key and origin and routed by its command prefix. Answers and events share the
 * main queue, which keeps their order. Window events drive close interception, page recovery and
 * the exit path. Bridge and window state has no lock and belongs to the main thread; the reader's
 * queue is shared under a mutex.
 */
#include "shell/shell.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <glib.h>
#include <openssl/rand.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <set>

#include "shell/json_limits.hpp"
#include "shell/log.hpp"
#include "shell/stall_watch.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

// The files a kept page state lists ({"paths": [...]}; anything else lists none).
std::set<std::string, std::less<>> listed_files(const Json& state) {
  std::set<std::string, std::less<>> files;
  if (!state.is_object()) return files;
  if (auto paths = state.find("paths"); paths != state.end() && paths->is_array())
    for (const auto& path : *paths)
      if (path.is_string()) files.insert(path.get<std::string>());
  return files;
}

// Whether `next` no longer lists a file `before` listed.
bool lets_go_of_files(const Json& before, const Json& next) {
  // Added files do not count: going from a, b to a, c is true because of b, while going from a to
  // a, b is false.
  auto kept = listed_files(next);
  return std::ranges::any_of(listed_files(before), [&](const std::string& file) { return !kept.contains(file); });
}

}  // namespace

std::string make_invoke_key() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the invoke key");
  std::string out;
  // Two digits per byte, with a leading zero where needed, so the key is 32 characters long.
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

Shell::Shell(Options options) : m_options(std::move(options)) {}

Shell::~Shell() {
  {
    // The reader holds this mutex while it posts, so a post under way finishes first and later
    // ones find no shell.
    std::lock_guard guard(m_reader->mutex);
    m_reader->shell = nullptr;
  }
  if (m_loop) g_main_loop_unref(m_loop);
}

void Shell::set_backend(std::unique_ptr<Backend> backend) { m_backend = std::move(backend); }

int Shell::run() {
  m_loop = g_main_loop_new(nullptr, FALSE);
  post([this] {
    if (!m_setup) return;
    auto done = m_setup(*this);
    if (!done) {
      std::fprintf(stderr, "error while running setup hook: %s\n", done.error().c_str());
      exit_on_main(101);
    }
  });
  // Only while the log is on at debug level: nothing else reads what it notices.
  std::optional<StallWatch> watch;
  if (logger("shell::stall")->should_log(spdlog::level::debug)) watch.emplace();
  // Quitting a loop that is not running yet has no effect, so an exit asked for before this point
  // must skip the run, or the loop might never end.
  if (!m_exiting) g_main_loop_run(m_loop);
  return m_exit_code;
}

void Shell::handle_termination_signals() {
  auto on_signal = [](gpointer self) -> gboolean {
    // GLib calls this from the main loop, not inside the signal handler, so the full exit path may
    // run here. A second signal finds the exit begun and changes nothing.
    static_cast<Shell*>(self)->exit_on_main(0);
    return G_SOURCE_CONTINUE;
  };
  // A logout that ends the session's processes may hang up rather than terminate them.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_signal, this);
}

void Shell::exit(int code) {
  if (on_main_thread()) {
    exit_on_main(code);
  } else {
    post([this, code] { exit_on_main(code); });
  }
}

void Shell::exit_on_main(int code) {
  if (m_exiting) return;
  // Set before the windows are destroyed: their Destroyed events may come back through
  // window_event, which then starts no reload and no second exit. The first exit code stands.
  m_exiting = true;
  m_exit_code = code;
  // Windows go first, so the window-event hook cancels their conversions and ends their
  // process trees; then the stores are flushed.
  if (m_backend) m_backend->destroy_all();
  for (auto& step : m_exit_steps) step();
  m_main.drain();
  if (m_loop) g_main_loop_quit(m_loop);
}

void Shell::emit(std::string_view event, const Json& payload) {
  // Name and payload are copied, since the caller's view may be gone when the main thread gets
  // here.
  post([this, event = std::string(event), payload] {
    if (m_backend) m_backend->deliver_event("", event, payload);
  });
}

void Shell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  post([this, label = std::string(label), event = std::string(event), payload] {
    // Asked at delivery, because the window can close while the event waits in the queue.
    if (m_backend && m_backend->exists(label)) m_backend->deliver_event(label, event, payload);
  });
}

void Shell::window_event(const WindowEvent& event) {
  for (const auto& hook : m_window_hooks) hook(*this, event);
  // The hooks have run by now, so a close that one of them prevented is not offered to the page as
  // well.
  if (event.kind == WindowEventKind::CloseRequested && !event.close_prevented() && !m_exiting) {
    auto intercept = m_close_intercept.find(event.label);
    if (intercept != m_close_intercept.end() && intercept->second) {
      event.prevent_close();
      // The page now decides: ids count from 1, and a close_answer with prevent false destroys the
      // window.
      auto id = ++m_next_close;
      m_pending_closes[id] = event.label;
      emit_to(event.label, kCloseRequestedEvent, Json{{"id", id}});
    }
  }
  if (event.kind == WindowEventKind::PageEnded && !m_exiting && m_backend && m_backend->exists(event.label))
    recover_page(event.label);
  if (event.kind == WindowEventKind::Destroyed) {
    // A later window may take the same label and must not inherit the old one's state.
    m_recovery.forget(event.label);
    m_close_intercept.erase(event.label);
    std::erase_if(m_pending_closes, [&](const auto& entry) { return entry.second == event.label; });
  }
  if (event.kind == WindowEventKind::DragDrop) {
    if (m_drop) m_drop(event);
    emit_to(event.label, kDragDropEvent,
            Json{{"paths", event.paths}, {"position", {{"x", event.position.x}, {"y", event.position.y}}}});
  }
  if (event.kind == WindowEventKind::Destroyed && !m_exiting && m_backend && m_backend->labels().empty()) {
    // The last window closed: the loop ends with a normal end.
    exit_on_main(0);
  }
}

void Shell::recover_page(const std::string& label) {
  // The page that asked to hold close requests is gone: a close now closes, and one held for it
  // is never answered.
  m_close_intercept.erase(label);
  std::erase_if(m_pending_closes, [&](const auto& entry) { return entry.second == label; });
  auto log = logger("shell");
  if (m_recovery.page_ended(label, PageRecovery::Clock::now()) == PageRecovery::Step::GiveUp) {
    log->error("The page of window {} ended again right after each reload; it is not loaded again", label);
    if (auto shown = m_backend->show_page_failure(label, kPageGivenUp); !shown)
      log->warn("Window {} cannot say why its page is gone: {}", label, shown.error());
    return;
  }
  log->warn("Loading the page of window {} again", label);
  // Out of the backend's signal handler that reported the end.
  post([this, label] {
    if (m_exiting || !m_backend || !m_backend->exists(label)) return;
    if (auto reloaded = m_backend->reload_page(label); !reloaded)
      logger("shell")->warn("The page of window {} could not be loaded again: {}", label, reloaded.error());
  });
}

void Shell::bridge_message(std::string_view label, std::string_view uri, std::string_view message,
                           std::function<void(const Result<Json>&)> reply) {
  if (message.size() > kMaxBridgeMessage) {
    reply(std::unexpected(
        fmt::format("Invalid bridge message: it carries {:.1f} MiB, more than the {} MiB one call may carry",
                    static_cast<double>(message.size()) / (1 << 20), kMaxBridgeMessage >> 20)));
    return;
  }
  // A small message must not overtake a large one: 1 KiB sent after 2 MiB is queued behind it
  // until the count is back to zero.
  if (m_unrouted == 0 && message.size() <= kBridgeReadOnMain) {
    accept_message(label, uri, read_json(message), reply);
    return;
  }
  // Raised here and lowered when the message is routed, both on the main thread, so it needs no
  // lock. It also covers messages already read but still in the main queue.
  ++m_unrouted;
  bool start = false;
  {
    std::lock_guard guard(m_reader->mutex);
    m_reader->waiting.push_back(Unread{std::string(label), std::string(uri), std::string(message), std::move(reply)});
    m_reader->shell = this;
    // The flag says whether a reader is running; if it was already set, that reader will find this
    // message too.
    start = !std::exchange(m_reader->reading, true);
  }
  if (!start) return;
  if (auto spawned = m_tasks.spawn([reader = m_reader] { read_waiting_messages(reader); }); !spawned) {
    // No thread to read on: read here, still in order.
    read_waiting_messages(m_reader);
  }
}

void Shell::read_waiting_messages(const std::shared_ptr<BridgeReader>& reader) {
  for (;;) {
    Unread next;
    {
      std::lock_guard guard(reader->mutex);
      if (reader->waiting.empty() || !reader->shell) {
        // Cleared under the same lock as the empty check: a message pushed right after sees false
        // and starts a new reader, instead of waiting for one that is leaving.
        reader->reading = false;
        return;
      }
      next = std::move(reader->waiting.front());
      reader->waiting.pop_front();
    }
    Result<Json, JsonFailure> read = std::unexpected(JsonFailure{false, "unreadable"});
    try {
      read = read_json(next.text);
    } catch (const std::bad_alloc&) {
      // Marked as over the limit so that accept_message passes the reason on to the page rather
      // than a plain invalid answer.
      read = std::unexpected(JsonFailure{true, "not enough memory to read it"});
    }
    // Swapping frees the buffer at once, where clear could keep up to 32 MiB until the message is
    // routed.
    std::string().swap(next.text);
    // Held through the post, so the shell cannot be destroyed between the check and the use.
    std::lock_guard guard(reader->mutex);
    Shell* shell = reader->shell;
    if (!shell) return;
    shell->post([shell, next = std::move(next), read = std::move(read)]() mutable {
      --shell->m_unrouted;
      shell->accept_message(next.label, next.uri, std::move(read), next.reply);
    });
  }
}

void Shell::accept_message(std::string_view label, std::string_view uri, Result<Json, JsonFailure> read,
                           const std::function<void(const Result<Json>&)>& reply) {
  if (!read && read.error().over_limit) {
    reply(std::unexpected(fmt::format("Invalid bridge message: {}", read.error().text)));
    return;
  }
  Json parsed = read ? std::move(*read) : Json(Json::value_t::discarded);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    reply(std::unexpected(std::string("Invalid bridge message")));
    return;
  }
  std::string command = parsed["cmd"].get<std::string>();
  auto key = parsed.find("key");
  if (key == parsed.end() || !key->is_string() || key->get<std::string>() != m_options.invoke_key) {
    reply(std::unexpected(fmt::format("Command {} called with an invalid invoke key", command)));
    return;
  }
  const auto& origin = m_options.origin;
  bool same_origin = uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
  if (!same_origin) {
    reply(std::unexpected(fmt::format("Command {} not allowed from this origin", command)));
    return;
  }
  Json args = Json::object();
  if (auto given = parsed.find("args"); given != parsed.end() && !given->is_null()) args = std::move(*given);
  route(std::string(label), std::move(command), std::move(args), reply);
}

void Shell::route(std::string label, std::string command, Json args, std::function<void(const Result<Json>&)> reply) {
  // Answers may come from any thread; the page receives them on the main thread, in order
  // with the events queued before them.
  auto shared_reply = std::make_shared<std::function<void(const Result<Json>&)>>(std::move(reply));
  // Always through the main queue, also from the main thread: a synchronous body's events are
  // queued there before its answer.
  Responder respond = [this, shared_reply](Result<Json> answer) {
    post([shared_reply, answer = std::move(answer)] { (*shared_reply)(answer); });
  };

  if (command.starts_with("__shell|")) {
    internal_message(label, command, args, respond);
    return;
  }

  if (command.starts_with("plugin:")) {
    // Asked before the lookup, so a name without a grant gets the ACL answer whether or not it
    // exists.
    if (!m_options.grants.allows(label, command)) {
      respond(std::unexpected(fmt::format("Command {} not allowed by ACL", command)));
      return;
    }
    // The invocation gets its own copy of respond; the one here still answers when dispatch finds
    // no such command.
    Invocation invocation{command, label, std::move(args), respond};
    if (!dispatch(*this, m_components, std::move(invocation)))
      respond(std::unexpected(fmt::format("Command {} not found", command)));
    return;
  }

  Invocation invocation{command, label, std::move(args), respond};
  if (!m_invoke || !m_invoke(*this, std::move(invocation)))
    respond(std::unexpected(fmt::format("Command {} not found", command)));
}

void Shell::internal_message(const std::string& label, const std::string& command, const Json& args,
                             const Responder& respond) {
  Call call(*this, command, label, args);
  if (command == "__shell|close_intercept") {
    auto intercept = call.boolean("intercept");
    if (!intercept) return respond(std::unexpected(intercept.error()));
    m_close_intercept[label] = *intercept;
    return respond(Json(nullptr));
  }
  if (command == "__shell|close_answer") {
    auto id = call.count("id");
    if (!id) return respond(std::unexpected(id.error()));
    auto prevent = call.boolean("prevent");
    if (!prevent) return respond(std::unexpected(prevent.error()));
    auto pending = m_pending_closes.find(*id);
    // The label must match, so a page can settle just its own requests. An unknown id, such as one
    // dropped when the page ended, still gets a null answer.
    if (pending != m_pending_closes.end() && pending->second == label) {
      // Erased before destroy, whose Destroyed event clears this window's entries and could
      // invalidate the iterator.
      m_pending_closes.erase(pending);
      if (!*prevent && m_backend && m_backend->exists(label))
        (void)m_backend->destroy(label);  // it exists; a refusal leaves it open
    }
    return respond(Json(nullptr));
  }
  if (command == "__shell|keep_page_state") {
    auto state = call.value("state");
    if (!state) return respond(std::unexpected(state.error()));
    // Worked out before keep, because the new state is moved away there.
    bool let_go = lets_go_of_files(m_recovery.kept(label), *state);
    if (auto kept = m_recovery.keep(label, std::move(*state)); !kept) return respond(std::unexpected(kept.error()));
    // A page that no longer lists a file it kept before has let go of that file's script objects.
    if (let_go && m_backend) m_backend->collect_page(label);
    return respond(Json(nullptr));
  }
  if (command == "__shell|page_recovery") return respond(m_recovery.recall(label));
  respond(std::unexpected(fmt::format("Command {} not found", command)));
}

}  // namespace vxl::shell
