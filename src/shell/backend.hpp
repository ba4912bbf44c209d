#pragma once
// What a window backend (GTK with WebKit, or headless for tests) gives the shell beyond the
// window operations, and what the shell gives it back.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/dispatch.hpp"
#include "shell/json.hpp"
#include "shell/window.hpp"

namespace vxl::shell {

// A page's alert (window.alert) or confirmation (window.confirm), to be shown as the program's
// own message dialog.
struct ScriptDialog {
  std::string label;  // the window whose page asks
  std::string title;  // that window's title
  std::string message;
  bool confirmation = false;
};

// The shell's side, called by a backend on the main thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  virtual void window_event(const WindowEvent& event) = 0;
  // One message from a page's bridge script; `reply` must be called once, on the main thread.
  virtual void bridge_message(std::string_view label, std::string_view uri, std::string_view message,
                              std::function<void(const Result<Json>&)> reply) = 0;
};

class Backend : public Windows {
 public:
  // Delivers an event to one window's page, or to every page when label is empty. Main thread.
  virtual void deliver_event(std::string_view label, std::string_view event, const Json& payload) = 0;
  // Destroys every window (the exit path). Main thread.
  virtual void destroy_all() = 0;
  // Loads the window's page anew, in a new web process, after its page ended. Main thread.
  [[nodiscard]] virtual Result<void> reload_page(std::string_view label) = 0;
  // Shows the sentence in the window in place of a page that is not loaded again. Main thread.
  [[nodiscard]] virtual Result<void> show_page_failure(std::string_view label, std::string_view sentence) = 0;
  // Has the window's page collect its script objects now, after it let go of files it listed:
  // their bytes wait for those objects in another process, and a page that allocates nothing
  // more prompts no collection. Main thread.
  virtual void collect_page(std::string_view label) = 0;
};

}  // namespace vxl::shell
