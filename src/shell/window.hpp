#pragma once
// Windows as the rest of the program sees them: what to build one from, the events every window
// reports to the shell's window-event hooks, and the operations on a window by its label.
// Every operation runs on the main thread.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace vxl::shell {

class App;

struct WindowConfig {
  std::string label;
  std::string url = "index.html";  // a page of the embedded front end, query allowed
  std::string title;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool drag_drop = true;      // dropped files reach the page as the drag-drop event
  bool skip_taskbar = false;  // no taskbar or pager entry (hidden worker windows)
  // False: the page's timers, animations and process are never slowed down while the window is
  // hidden, minimised or covered. A window built hidden is never throttled either.
  bool background_throttling = true;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Position {
  double x = 0;
  double y = 0;
  bool operator==(const Position&) const = default;
};

struct Monitor {
  std::string name;
  Position position;  // physical pixels
  Size size;          // physical pixels
  Position work_position;
  Size work_size;
  double scale = 1;
};

// PageEnded: the window's web process is gone (crashed, killed or out of memory). After the
// hooks the shell loads the page again, or, when it keeps ending, shows why it does not.
enum class WindowEventKind { CloseRequested, Destroyed, Resized, Moved, Focused, DragDrop, PageEnded };

struct WindowEvent {
  WindowEvent(std::string label_, WindowEventKind kind_) : label(std::move(label_)), kind(kind_) {}

  std::string label;
  WindowEventKind kind;
  Size size;                       // Resized: physical inner size
  Position position;               // Moved: physical outer position
  bool focused = false;            // Focused
  std::vector<std::string> paths;  // DragDrop: absolute paths

  // Only meaningful for CloseRequested: keeps the window open.
  void prevent_close() const { m_close_prevented = true; }
  bool close_prevented() const { return m_close_prevented; }

 private:
  mutable bool m_close_prevented = false;
};

using WindowEventHook = std::function<void(App&, const WindowEvent&)>;

class Windows {
 public:
  virtual ~Windows() = default;

  // Fails when a window with the label exists already.
  [[nodiscard]] virtual Result<void> build(const WindowConfig& definition) = 0;
  virtual bool exists(std::string_view label) const = 0;
  virtual std::vector<std::string> labels() const = 0;

  [[nodiscard]] virtual Result<void> show(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> hide(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> focus(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> minimize(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> unminimize(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> maximize(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> unmaximize(std::string_view label) = 0;
  // Asks to close: the window-event hook sees CloseRequested and may prevent it.
  [[nodiscard]] virtual Result<void> close(std::string_view label) = 0;
  // Destroys without asking.
  [[nodiscard]] virtual Result<void> destroy(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> set_title(std::string_view label, std::string_view title) = 0;
  [[nodiscard]] virtual Result<void> set_size(std::string_view label, Size logical) = 0;
  [[nodiscard]] virtual Result<void> set_min_size(std::string_view label, std::optional<Size> logical) = 0;
  [[nodiscard]] virtual Result<void> set_position(std::string_view label, Position physical) = 0;
  [[nodiscard]] virtual Result<void> center(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> set_resizable(std::string_view label, bool resizable) = 0;

  [[nodiscard]] virtual Result<std::string> title(std::string_view label) const = 0;
  [[nodiscard]] virtual Result<bool> is_visible(std::string_view label) const = 0;
  [[nodiscard]] virtual Result<bool> is_minimized(std::string_view label) const = 0;
  [[nodiscard]] virtual Result<bool> is_maximized(std::string_view label) const = 0;
  [[nodiscard]] virtual Result<bool> is_focused(std::string_view label) const = 0;
  [[nodiscard]] virtual Result<Size> inner_size(std::string_view label) const = 0;  // physical
  [[nodiscard]] virtual Result<Size> outer_size(std::string_view label) const = 0;  // physical
  [[nodiscard]] virtual Result<Position> outer_position(std::string_view label) const = 0;
  [[nodiscard]] virtual Result<double> scale_factor(std::string_view label) const = 0;
  [[nodiscard]] virtual Result<std::optional<Monitor>> current_monitor(std::string_view label) const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
};

// The shell's text for an operation on a label that has no window.
std::string window_not_found(std::string_view label);

}  // namespace vxl::shell
