/*
 * Lets a test drive windows and inspect what became of them. Calls made through the Backend
 * interface change a record or return its values, and leave traces in two logs, one of events
 * delivered to pages and one of requested operations. A test reads these back through the
 * accessors, and can play the outside world by ending a page or replacing the monitor. The host is
 * told of close requests, destroyed windows and ended pages.
 */
#pragma once
// A window backend without a display: windows are records, pages are event logs. Commands and
// the bridge run on it in tests exactly as they do with GTK.
#include <map>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

class HeadlessBackend final : public Backend {
 public:
  // One entry per receiving window, so an event sent to all of two windows adds two.
  struct Delivered {
    std::string label;  // the window that received it
    std::string event;
    Json payload;
  };
  struct Record {
    // As passed to build; later calls change the fields below, not this copy.
    WindowConfig definition;
    std::string title;
    Size size;  // logical
    // Empty when neither limit was given, or after set_min_size cleared it.
    std::optional<Size> min_size;
    // Physical pixels, unlike size.
    Position position;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool resizable = true;
  };

  // The host is kept by reference and must outlive the backend. The scale is the number of
  // physical pixels per logical unit.
  explicit HeadlessBackend(BackendHost& host, double scale = 1.0);

  // Backend
  void deliver_event(std::string_view label, std::string_view event, const Json& payload) override;
  void destroy_all() override;
  [[nodiscard]] Result<void> reload_page(std::string_view label) override;
  [[nodiscard]] Result<void> show_page_failure(std::string_view label, std::string_view sentence) override;
  void collect_page(std::string_view label) override;

  // Windows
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

  // Test side
  const std::vector<Delivered>& delivered() const { return m_delivered; }
  // Leaves the request log as it is.
  void clear_delivered() { m_delivered.clear(); }
  // Null for an unknown label; the pointer is dead once its window is destroyed.
  const Record* record(std::string_view label) const;
  // Ends the window's page as a crashed web process does.
  void end_page(std::string_view label);
  // Every window operation in order ("show main", "focus main", "reload_page main", ...).
  const std::vector<std::string>& requests() const { return m_requests; }
  // Affects later centring and monitor queries; window positions already set and m_scale stay.
  void set_monitor(Monitor monitor) { m_monitor = std::move(monitor); }

 private:
  Record* find(std::string_view label);
  const Record* find(std::string_view label) const;
  template <class F>
  [[nodiscard]] Result<void> change(std::string_view op, std::string_view label, F&& f);

  BackendHost& m_host;
  double m_scale;
  Monitor m_monitor;
  // Sorted by label, which sets the order of labels and of broadcasts. The transparent comparison
  // lets find take a string_view without building a string.
  std::map<std::string, Record, std::less<>> m_windows;
  std::vector<Delivered> m_delivered;
  // Failed operations are in it too; queries, event deliveries and end_page are not.
  std::vector<std::string> m_requests;
};

}  // namespace vxl::shell
