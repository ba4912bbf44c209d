#pragma once
// The application shell: owns the main loop, the task pool, managed state, the window backend
// and the bridge that carries a page's calls to the shell's components or the program's own
// commands. One Shell exists per process.
#include <atomic>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/backend.hpp"
#include "shell/command.hpp"
#include "shell/dispatch.hpp"
#include "shell/grants.hpp"
#include "shell/json_limits.hpp"
#include "shell/main_queue.hpp"
#include "shell/page_recovery.hpp"
#include "shell/task_pool.hpp"
#include "platform/result.hpp"

typedef struct _GMainLoop GMainLoop;

namespace vxl::shell {

// The most one bridge message may carry: far above the few kilobytes of a call (file bytes
// travel through the binary channel), and what a page's script can make the program read
// before any check.
inline constexpr std::size_t kMaxBridgeMessage = 32u << 20;
// Messages up to this size are read on the main thread when no larger one waits before them.
inline constexpr std::size_t kBridgeReadOnMain = 64u << 10;

class Shell final : public App, public BackendHost {
 public:
  using SetupHook = std::function<Result<void>(App&)>;
  // The program's own commands: answers false when the name is not one of them.
  using InvokeHandler = std::function<bool(App&, Invocation)>;

  struct Options {
    std::string invoke_key;  // attached by the page's bridge script to every call
    std::string origin = "vxl://localhost";
    Grants grants;
  };

  explicit Shell(Options options);
  ~Shell() override;

  void set_backend(std::unique_ptr<Backend> backend);
  Backend& backend() { return *m_backend; }
  void set_setup_hook(SetupHook hook) { m_setup = std::move(hook); }
  // Every window event goes to each hook, in the order they were added, before the shell's
  // own handling (close interception, drops, the end after the last window). Modules add
  // theirs at start-up, before the first window exists; the program's wiring fixes the order.
  void add_window_event_hook(WindowEventHook hook) { m_window_hooks.push_back(std::move(hook)); }
  void set_invoke_handler(InvokeHandler handler) { m_invoke = std::move(handler); }
  // Sees every drop before the page gets it as the drag-drop event (the file-access
  // component lets the dropped paths into its run-time scope).
  void set_drop_handler(std::function<void(const WindowEvent&)> handler) { m_drop = std::move(handler); }
  // Runs on the main thread during the exit path, after the windows are gone (store flushes).
  void add_exit_step(std::function<void()> step) { m_exit_steps.push_back(std::move(step)); }
  // Operations of the shell's components, keyed "plugin:<component>|<operation>".
  CommandTable& components() { return m_components; }
  const Grants& grants() const { return m_options.grants; }
  const std::string& invoke_key() const { return m_options.invoke_key; }
  TaskPool& tasks() { return m_tasks; }
  MainQueue& main_queue() { return m_main; }

  // Runs the set-up hook once the loop is ready, then the loop until the exit path ends it.
  // Answers the exit code.
  int run();
  // Handles SIGTERM, SIGINT and SIGHUP through the exit path.
  void handle_termination_signals();
  int exit_code() const { return m_exit_code; }

  // App
  void emit(std::string_view event, const Json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  void post(std::function<void()> fn) override { m_main.post(std::move(fn)); }
  bool on_main_thread() const override { return m_main.on_main_thread(); }
  [[nodiscard]] Result<void> spawn(std::function<void()> fn) override { return m_tasks.spawn(std::move(fn)); }
  Windows& windows() override { return *m_backend; }
  void exit(int code) override;
  States& states() override { return m_states; }

  // BackendHost
  void window_event(const WindowEvent& event) override;
  void bridge_message(std::string_view label, std::string_view uri, std::string_view message,
                      std::function<void(const Result<Json>&)> reply) override;

 private:
  void route(std::string label, std::string command, Json args, std::function<void(const Result<Json>&)> reply);
  // The checks and the routing of one read message, on the main thread.
  void accept_message(std::string_view label, std::string_view uri, Result<Json, JsonFailure> read,
                      const std::function<void(const Result<Json>&)>& reply);
  void exit_on_main(int code);
  // The bridge's own messages ("__shell|…"), which no grant guards.
  void internal_message(const std::string& label, const std::string& command, const Json& args,
                        const Responder& respond);
  // A window's page ended: its close interception went with it; the page is loaded again, or
  // the window says why it is not.
  void recover_page(const std::string& label);

  // Larger messages are read on the task pool, one after another in the order they came, and
  // routed on the main thread in that order; while one waits, every later message joins it.
  struct Unread {
    std::string label;
    std::string uri;
    std::string text;
    std::function<void(const Result<Json>&)> reply;
  };
  struct BridgeReader {
    std::mutex mutex;
    std::deque<Unread> waiting;
    bool reading = false;
    Shell* shell = nullptr;  // none once the shell is gone: a read still running posts nothing
  };
  static void read_waiting_messages(const std::shared_ptr<BridgeReader>& reader);

  Options m_options;
  MainQueue m_main;
  std::shared_ptr<BridgeReader> m_reader = std::make_shared<BridgeReader>();
  std::size_t m_unrouted = 0;  // handed to the reader, not routed yet (main thread only)
  TaskPool m_tasks;
  States m_states;
  CommandTable m_components;
  std::unique_ptr<Backend> m_backend;
  SetupHook m_setup;
  std::vector<WindowEventHook> m_window_hooks;
  InvokeHandler m_invoke;
  std::function<void(const WindowEvent&)> m_drop;
  std::map<std::string, bool, std::less<>> m_close_intercept;  // label → page asks first
  std::map<std::uint64_t, std::string> m_pending_closes;       // request id → label
  std::uint64_t m_next_close = 0;
  PageRecovery m_recovery;
  std::vector<std::function<void()>> m_exit_steps;
  GMainLoop* m_loop = nullptr;
  bool m_exiting = false;
  int m_exit_code = 0;
};

// The event a page receives for files dropped on its window: {"paths": [absolute paths]}.
inline constexpr const char* kDragDropEvent = "window://drag-drop";
// Sent instead of closing a window whose page intercepts closing: {"id": n}.
inline constexpr const char* kCloseRequestedEvent = "window://close-requested";

// A random per-process invoke key (hex text).
std::string make_invoke_key();

}  // namespace vxl::shell
