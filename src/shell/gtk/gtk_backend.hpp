#pragma once
// Windows on GTK 3, each one GtkWindow holding one WebKitWebView. All web views share one
// WebKitWebContext with a persistent data folder, so local storage is shared between windows.
// Every call runs on the main thread.
#include <map>
#include <memory>
#include <span>
#include <string>

#include "shell/backend.hpp"
#include "shell/media_socket.hpp"
#include "shell/scheme.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

struct GtkBackendOptions {
  std::string data_dir;  // web view data (local storage, caches)
  std::string invoke_key;
  bool automation = false;  // WebDriver may control the web views
  std::string page_origin = "vxl://localhost/";
  SchemeHandler serve_app;    // vxl://localhost/...
  SchemeHandler serve_local;  // vxl-asset://localhost/...
  // vxl:// requests whose answer may block on file input and output (the binary channel):
  // answered by serve_app on a task of `run_task`, finished back on the main thread by `post`.
  std::function<bool(const SchemeRequest&)> answer_off_main;
  // A sentence when the task cannot run; the request is then answered with it at once.
  std::function<Result<void>(std::function<void()>)> run_task;
  std::function<void(std::function<void()>)> post;
  // Builds and answers the main window's label for an automation session.
  std::function<std::string()> automation_window;
  // Alerts and confirmations of the pages, called on the main thread; `answer` takes whether the
  // user confirmed and must be called (or dropped) on the main thread; the page's script waits
  // until then. Unset: WebKit's own dialogs.
  std::function<void(ScriptDialog, std::function<void(bool confirmed)> answer)> script_dialog;
  std::string application_name = "Vextrel";
  std::string application_version = "2.0.0";
  std::span<const unsigned char> default_icon_png;  // every window's icon
  // Media elements playing vxl-asset:// (see media_socket.hpp): the folder holding the source
  // element's GStreamer plugin, the socket it asks, and the rule that opens a file. Unset
  // folder: media elements cannot play vxl-asset:// (fetch still can).
  std::string media_plugin_dir;
  // The folder holding the program's web process extension; unset: pages collect their script
  // objects only when the engine decides.
  std::string web_extension_dir;
  std::string media_socket_path;
  MediaOpener open_media;
};

class GtkBackend final : public Backend {
 public:
  // Fails when GTK cannot open a display.
  [[nodiscard]] static Result<std::unique_ptr<GtkBackend>> create(BackendHost& host, GtkBackendOptions options);
  void collect_page(std::string_view label) override;
  ~GtkBackend() override;

  void deliver_event(std::string_view label, std::string_view event, const Json& payload) override;
  void destroy_all() override;
  [[nodiscard]] Result<void> reload_page(std::string_view label) override;
  [[nodiscard]] Result<void> show_page_failure(std::string_view label, std::string_view sentence) override;

  [[nodiscard]] Result<void> build(const WindowConfig& definition) override;
  bool exists(std::string_view label) const override;
  std::vector<std::string> labels() const override;
  [[nodiscard]] Result<void> show(std::string_view label) override;
  [[nodiscard]] Result<void> hide(std::string_view label) override;
  [[nodiscard]] Result<void> focus(std::string_view label) override;
  [[nodiscard]] Result<void> minimize(std::string_view label) override;
  [[nodiscard]] Result<void> unminimize(std::string_view label) override;
  [[nodiscard]] Result<void> maximize(std::string_view label) override;
  [[nodiscard]] Result<void> unmaximize(std::string_view label) override;
  [[nodiscard]] Result<void> close(std::string_view label) override;
  [[nodiscard]] Result<void> destroy(std::string_view label) override;
  [[nodiscard]] Result<void> set_title(std::string_view label, std::string_view title) override;
  [[nodiscard]] Result<void> set_size(std::string_view label, Size logical) override;
  [[nodiscard]] Result<void> set_min_size(std::string_view label, std::optional<Size> logical) override;
  [[nodiscard]] Result<void> set_position(std::string_view label, Position physical) override;
  [[nodiscard]] Result<void> center(std::string_view label) override;
  [[nodiscard]] Result<void> set_resizable(std::string_view label, bool resizable) override;
  [[nodiscard]] Result<std::string> title(std::string_view label) const override;
  [[nodiscard]] Result<bool> is_visible(std::string_view label) const override;
  [[nodiscard]] Result<bool> is_minimized(std::string_view label) const override;
  [[nodiscard]] Result<bool> is_maximized(std::string_view label) const override;
  [[nodiscard]] Result<bool> is_focused(std::string_view label) const override;
  [[nodiscard]] Result<Size> inner_size(std::string_view label) const override;
  [[nodiscard]] Result<Size> outer_size(std::string_view label) const override;
  [[nodiscard]] Result<Position> outer_position(std::string_view label) const override;
  [[nodiscard]] Result<double> scale_factor(std::string_view label) const override;
  [[nodiscard]] Result<std::optional<Monitor>> current_monitor(std::string_view label) const override;
  std::optional<Monitor> primary_monitor() const override;

  // The drag-drop path of a real drop, for the test hook that injects one.
  [[nodiscard]] Result<void> drop_paths(std::string_view label, std::vector<std::string> paths);
  // The GtkWindow of a label (dialog parents), or null. Main thread.
  void* native_window(std::string_view label) const;

  struct Impl;

 private:
  explicit GtkBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace vxl::shell
