/*
 * Keeps windows as in-memory records and answers the backend calls from them. Operations on a
 * window first append a line to the request log, then look the label up, so calls that fail on an
 * unknown label are logged too; most go through change, which applies a lambda to the record. Only
 * closing, destroying and ending a page call back into the host. Sizes are stored in logical units
 * and positions in physical pixels, with m_scale converting between them.
 */
#include "shell/headless.hpp"

#include <fmt/format.h>
#include "platform/result.hpp"

namespace vxl::shell {

// The work area is 40 logical units shorter than the screen: at scale 2 the monitor is 3840 by
// 2160 with a work area of 3840 by 2080.
HeadlessBackend::HeadlessBackend(BackendHost& host, double scale) : m_host(host), m_scale(scale) {
  m_monitor = Monitor{"headless", {0, 0}, {1920 * scale, 1080 * scale}, {0, 0}, {1920 * scale, 1040 * scale}, scale};
}

// An empty label reaches all windows, in label order; an unknown one reaches none and gives no
// error. Deliveries go to their own list, not the request log.
void HeadlessBackend::deliver_event(std::string_view label, std::string_view event, const Json& payload) {
  for (const auto& [name, _] : m_windows) {
    if (label.empty() || label == name) m_delivered.push_back({name, std::string(event), payload});
  }
}

void HeadlessBackend::destroy_all() {
  while (!m_windows.empty()) {
    // Copied because destroy erases the entry that owns the key. Taking the first entry anew on
    // each pass keeps the loop valid while the map shrinks.
    auto label = m_windows.begin()->first;
    (void)destroy(label);  // the label is listed, so it goes
  }
}

Result<void> HeadlessBackend::reload_page(std::string_view label) {
  m_requests.push_back(fmt::format("reload_page {}", label));
  if (!find(label)) return std::unexpected(window_not_found(label));
  return {};
}

void HeadlessBackend::collect_page(std::string_view label) {
  m_requests.push_back(fmt::format("collect_page {}", label));
}

Result<void> HeadlessBackend::show_page_failure(std::string_view label, std::string_view sentence) {
  m_requests.push_back(fmt::format("show_page_failure {}: {}", label, sentence));
  if (!find(label)) return std::unexpected(window_not_found(label));
  return {};
}

// The record stays: only the host hears of it, and the label is not checked against the windows.
void HeadlessBackend::end_page(std::string_view label) {
  m_host.window_event(WindowEvent{std::string(label), WindowEventKind::PageEnded});
}

HeadlessBackend::Record* HeadlessBackend::find(std::string_view label) {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : &it->second;
}

const HeadlessBackend::Record* HeadlessBackend::find(std::string_view label) const {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : &it->second;
}

const HeadlessBackend::Record* HeadlessBackend::record(std::string_view label) const { return find(label); }

// The callable runs only when the window exists, so the setters' lambdas need no check of their
// own.
template <class F>
Result<void> HeadlessBackend::change(std::string_view op, std::string_view label, F&& f) {
  m_requests.push_back(fmt::format("{} {}", op, label));
  Record* r = find(label);
  if (!r) return std::unexpected(window_not_found(label));
  f(*r);
  return {};
}

Result<void> HeadlessBackend::build(const WindowConfig& definition) {
  m_requests.push_back(fmt::format("build {}", definition.label));
  if (find(definition.label))
    return std::unexpected(fmt::format("a window with the label `{}` already exists", definition.label));
  Record r;
  r.definition = definition;
  r.title = definition.title;
  r.size = {definition.width, definition.height};
  // One limit alone is enough; the other becomes 0, so a min_width of 400 without a height gives
  // 400 by 0.
  if (definition.min_width || definition.min_height)
    r.min_size = Size{definition.min_width.value_or(0), definition.min_height.value_or(0)};
  r.visible = definition.visible;
  r.focused = definition.visible && definition.focus;
  r.resizable = definition.resizable;
  // The size is logical, so it is scaled before it is taken from the physical work area. At scale
  // 2 an 800 by 600 window goes to (3840 - 1600) / 2 = 1120 and (2080 - 1200) / 2 = 440.
  if (definition.center) {
    r.position = {m_monitor.work_position.x + (m_monitor.work_size.width - definition.width * m_scale) / 2,
                  m_monitor.work_position.y + (m_monitor.work_size.height - definition.height * m_scale) / 2};
  }
  m_windows.emplace(definition.label, std::move(r));
  return {};
}

bool HeadlessBackend::exists(std::string_view label) const { return find(label) != nullptr; }

std::vector<std::string> HeadlessBackend::labels() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : m_windows) out.push_back(name);
  return out;
}

Result<void> HeadlessBackend::show(std::string_view l) {
  return change("show", l, [](Record& r) { r.visible = true; });
}
Result<void> HeadlessBackend::hide(std::string_view l) {
  return change("hide", l, [](Record& r) { r.visible = false; });
}
Result<void> HeadlessBackend::focus(std::string_view l) {
  return change("focus", l, [this](Record& r) {
    // Clearing the flags first leaves this window the only focused one.
    for (auto& [_, other] : m_windows) other.focused = false;
    r.focused = true;
  });
}
Result<void> HeadlessBackend::minimize(std::string_view l) {
  return change("minimize", l, [](Record& r) { r.minimized = true; });
}
Result<void> HeadlessBackend::unminimize(std::string_view l) {
  return change("unminimize", l, [](Record& r) { r.minimized = false; });
}
Result<void> HeadlessBackend::maximize(std::string_view l) {
  return change("maximize", l, [](Record& r) { r.maximized = true; });
}
Result<void> HeadlessBackend::unmaximize(std::string_view l) {
  return change("unmaximize", l, [](Record& r) { r.maximized = false; });
}

// The host may veto the close through the event; that still returns success and the window stays.
// Otherwise the log gets a destroy line after the close line.
Result<void> HeadlessBackend::close(std::string_view label) {
  m_requests.push_back(fmt::format("close {}", label));
  if (!find(label)) return std::unexpected(window_not_found(label));
  WindowEvent event{std::string(label), WindowEventKind::CloseRequested};
  m_host.window_event(event);
  if (event.close_prevented()) return {};
  return destroy(label);
}

Result<void> HeadlessBackend::destroy(std::string_view label) {
  m_requests.push_back(fmt::format("destroy {}", label));
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::unexpected(window_not_found(label));
  // The name is copied before the erase, which frees the key. The host hears of the destruction
  // only once the window is gone from the map, so exists and labels already leave it out.
  std::string name = it->first;
  m_windows.erase(it);
  m_host.window_event(WindowEvent{name, WindowEventKind::Destroyed});
  return {};
}

Result<void> HeadlessBackend::set_title(std::string_view l, std::string_view title) {
  return change("set_title", l, [&](Record& r) { r.title = std::string(title); });
}
Result<void> HeadlessBackend::set_size(std::string_view l, Size logical) {
  return change("set_size", l, [&](Record& r) { r.size = logical; });
}
Result<void> HeadlessBackend::set_min_size(std::string_view l, std::optional<Size> logical) {
  return change("set_min_size", l, [&](Record& r) { r.min_size = logical; });
}
Result<void> HeadlessBackend::set_position(std::string_view l, Position physical) {
  return change("set_position", l, [&](Record& r) { r.position = physical; });
}
Result<void> HeadlessBackend::center(std::string_view l) {
  // Uses the current size, which set_size may have changed since build.
  return change("center", l, [&](Record& r) {
    r.position = {m_monitor.work_position.x + (m_monitor.work_size.width - r.size.width * m_scale) / 2,
                  m_monitor.work_position.y + (m_monitor.work_size.height - r.size.height * m_scale) / 2};
  });
}
Result<void> HeadlessBackend::set_resizable(std::string_view l, bool resizable) {
  return change("set_resizable", l, [&](Record& r) { r.resizable = resizable; });
}

// Serves as a whole function body and expects a parameter called label. An expression with a comma
// in braces needs its own parentheses, as the Size ones below have.
#define VXL_HEADLESS_GET(expr)                             \
  const Record* r = find(label);                           \
  if (!r) return std::unexpected(window_not_found(label)); \
  return expr

Result<std::string> HeadlessBackend::title(std::string_view label) const { VXL_HEADLESS_GET(r->title); }
Result<bool> HeadlessBackend::is_visible(std::string_view label) const { VXL_HEADLESS_GET(r->visible); }
Result<bool> HeadlessBackend::is_minimized(std::string_view label) const { VXL_HEADLESS_GET(r->minimized); }
Result<bool> HeadlessBackend::is_maximized(std::string_view label) const { VXL_HEADLESS_GET(r->maximized); }
Result<bool> HeadlessBackend::is_focused(std::string_view label) const { VXL_HEADLESS_GET(r->focused); }
// Physical pixels: 800 by 600 logical at scale 1.5 gives 1200 by 900.
Result<Size> HeadlessBackend::inner_size(std::string_view label) const {
  VXL_HEADLESS_GET((Size{r->size.width * m_scale, r->size.height * m_scale}));
}
// There are no decorations to add, so it equals the inner size.
Result<Size> HeadlessBackend::outer_size(std::string_view label) const {
  VXL_HEADLESS_GET((Size{r->size.width * m_scale, r->size.height * m_scale}));
}
Result<Position> HeadlessBackend::outer_position(std::string_view label) const { VXL_HEADLESS_GET(r->position); }
Result<double> HeadlessBackend::scale_factor(std::string_view label) const { VXL_HEADLESS_GET(m_scale); }
Result<std::optional<Monitor>> HeadlessBackend::current_monitor(std::string_view label) const {
  VXL_HEADLESS_GET(std::optional<Monitor>(m_monitor));
}
std::optional<Monitor> HeadlessBackend::primary_monitor() const { return m_monitor; }

#undef VXL_HEADLESS_GET

}  // namespace vxl::shell
