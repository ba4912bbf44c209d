#pragma once
// What the shell keeps for a window whose page may end (its web process crashed, was killed or
// ran out of memory): whether an ended page is loaded again or given up on, the small state a
// page keeps with the shell to find again after a reload, and whether the next page is a reload
// after an end. Main thread only; one record per window label, dropped when the window goes.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "shell/json.hpp"

namespace vxl::shell {

class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    // Reloads in a row, each ending within `settle` of the one before, after which the window
    // is given up on: a page that ends at every load must not spin.
    int reloads = 3;
    std::chrono::seconds settle{60};
    // The kept state, as compact JSON text.
    std::size_t state_bytes = 1 << 20;
  };

  enum class Step { Reload, GiveUp };

  PageRecovery() = default;
  explicit PageRecovery(Limits limits) : m_limits(limits) {}

  // The window's page ended at `now`: load it again, or give up.
  Step page_ended(std::string_view label, Clock::time_point now);
  // The page's own state, handed back after a reload; a state over the bound is refused.
  [[nodiscard]] Result<void> keep(std::string_view label, Json state);
  // {"reloaded": the asking page came after an end, "state": the kept state or null}. Only the
  // first page to ask after a reload is told it is one.
  Json recall(std::string_view label);
  // The state the window's page keeps now; null when none.
  const Json& kept(std::string_view label) const;
  void forget(std::string_view label);

 private:
  struct Window {
    int reloads_in_row = 0;
    Clock::time_point last_reload{};
    bool reload_untold = false;
    Json state;  // null: nothing kept
  };

  Limits m_limits;
  std::map<std::string, Window, std::less<>> m_windows;
};

// The sentence a window shows where its page was given up on.
inline constexpr const char* kPageGivenUp =
    "This window stopped working each time it was loaded, so it was not loaded again. Close it and open it "
    "again.";

}  // namespace vxl::shell
