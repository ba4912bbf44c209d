/*
 * Keeps a record per window label that decides whether an ended page is loaded again and carries
 * its state across the reload. page_ended marks a reload as untold, and recall reports that mark
 * once and clears it.
 */
#include "shell/page_recovery.hpp"

#include <fmt/format.h>

namespace vxl::shell {

PageRecovery::Step PageRecovery::page_ended(std::string_view label, Clock::time_point now) {
  auto& window = m_windows[std::string(label)];
  // A page that lasted past the settling time came back well: this end starts a new row.
  bool soon_again = window.reloads_in_row > 0 && now - window.last_reload < m_limits.settle;
  window.reloads_in_row = soon_again ? window.reloads_in_row + 1 : 1;
  // With 3 reloads and 60 s, ends at 0, 10, 20 and 30 s count 1, 2, 3 and 4: three reloads, then
  // giving up.
  if (window.reloads_in_row > m_limits.reloads) return Step::GiveUp;
  window.last_reload = now;
  window.reload_untold = true;
  return Step::Reload;
}

Result<void> PageRecovery::keep(std::string_view label, Json state) {
  // Invalid UTF-8 is replaced while measuring, as a strict dump would throw; the state kept is the
  // unchanged one.
  auto size = state.dump(-1, ' ', false, Json::error_handler_t::replace).size();
  if (size > m_limits.state_bytes)
    return std::unexpected(
        fmt::format("The page state of {} bytes is over the limit of {} bytes", size, m_limits.state_bytes));
  m_windows[std::string(label)].state = std::move(state);
  return {};
}

Json PageRecovery::recall(std::string_view label) {
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return Json{{"reloaded", false}, {"state", nullptr}};
  bool reloaded = std::exchange(it->second.reload_untold, false);
  return Json{{"reloaded", reloaded}, {"state", it->second.state}};
}

const Json& PageRecovery::kept(std::string_view label) const {
  static const Json nothing;
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nothing : it->second.state;
}

void PageRecovery::forget(std::string_view label) {
  if (auto it = m_windows.find(label); it != m_windows.end()) m_windows.erase(it);
}

}  // namespace vxl::shell
