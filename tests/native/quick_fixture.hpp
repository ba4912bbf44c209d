/*
 * Lets tests drive quick convert in-process, moving time by hand and reading back what the user
 * would have seen. QuickShell puts a HeadlessBackend into its shell before installing quick
 * convert and the window preferences. A test then acts on `shell`, moves `clock` forward so that
 * due timers run, and reads the recorded vectors or the backend. The desktop callbacks write into
 * the QuickShell that created them, so it must stay at its address while the shell is in use.
 * Folder supplies real files for code that examines paths.
 */
#pragma once
// A headless shell with quick convert installed on a hand-driven clock and a desktop that
// records what it is asked to show.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "quick/background.hpp"
#include "quick/install.hpp"
#include "shell/headless.hpp"
#include "shell/shell.hpp"
#include "window_preferences/window_preferences.hpp"
#include "platform/result.hpp"

namespace vxl::testing {

class FakeClock final : public quick::QuickClock {
 public:
  quick::Instant now() override { return m_now; }
  void repeat(quick::Duration interval, std::function<bool()> tick) override {
    // The first tick comes one interval from now, not at once. The interval must be above zero, or
    // a tick that answers true would stay due for ever.
    m_timers.push_back({m_now + interval, interval, std::move(tick)});
  }
  // Moves time on, running every check that falls due on the way, in time order.
  void advance(quick::Duration by) {
    quick::Instant end = m_now + by;
    while (true) {
      auto next = m_timers.end();
      // The strict comparison lets the timer registered first win when two fall due together.
      for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
        if (it->due <= end && (next == m_timers.end() || it->due < next->due)) next = it;
      if (next == m_timers.end()) break;
      // The clock shows the tick's own due time while it runs, so a timer added by the tick counts
      // from there.
      m_now = next->due;
      bool again = next->tick();
      // The next due time is counted from the last one: a 300 ms timer advanced by 1 s runs at
      // 300, 600 and 900 ms and stays due at 1200.
      if (again)
        next->due += next->every;
      else
        m_timers.erase(next);
    }
    m_now = end;
  }
  std::size_t timers() const { return m_timers.size(); }

 private:
  struct Timer {
    quick::Instant due;
    quick::Duration every;
    std::function<bool()> tick;
  };
  quick::Instant m_now{std::chrono::hours(1)};
  // A list, because a tick may add timers while advance() still holds an iterator to the running
  // one.
  std::list<Timer> m_timers;
};

struct Notification {
  std::string title;
  std::string body;
};

struct Prompt {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;
  bool operator==(const Prompt&) const = default;
};

struct QuickShell {
  shell::Shell shell{shell::Shell::Options{"key", "vxl://localhost", {}}};
  // Borrowed: the shell owns the backend, so this must not be deleted or used after it.
  shell::HeadlessBackend* backend = nullptr;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::vector<std::pair<std::string, bool>> allowed;
  std::vector<Notification> notified;
  std::vector<std::vector<std::string>> revealed;
  std::vector<Prompt> prompted;
  // What the next prompt's dialog answers: a button's index, none when closed, or a failure.
  Result<std::optional<std::size_t>> prompt_answer = std::nullopt;

  // `record_folder`: where reserved names are recorded (none when empty).
  explicit QuickShell(std::string record_folder = {}) {
    auto headless = std::make_unique<shell::HeadlessBackend>(shell);
    backend = headless.get();
    shell.set_backend(std::move(headless));
    quick::QuickDesktop desktop;
    desktop.allow = [this](const std::string& path, bool recursive) { allowed.emplace_back(path, recursive); };
    desktop.notify = [this](const std::string& title, const std::string& body) -> Result<void> {
      notified.push_back({title, body});
      return {};
    };
    desktop.reveal = [this](const std::vector<std::string>& paths) -> Result<void> {
      revealed.push_back(paths);
      return {};
    };
    desktop.prompt = [this](const std::string& title, const std::string& message,
                            const std::vector<std::string>& buttons) {
      prompted.push_back({title, message, buttons});
      return prompt_answer;
    };
    quick::install(shell, {.clock = clock, .desktop = std::move(desktop), .record_folder = std::move(record_folder)});
    shell::WindowConfig main;
    main.label = "main";
    main.title = "Vextrel";
    window_preferences::install(shell, {.main_window = main});
  }

  void drain() { shell.main_queue().drain(); }
  quick::QuickState& state() { return quick::quick_state(shell); }

  void open(const std::string& label) {
    shell::WindowConfig definition;
    definition.label = label;
    (void)backend->build(definition);
  }

  // Events delivered to one label.
  std::size_t delivered(const std::string& label, const std::string& event) {
    // Queued work runs first, so events still waiting there are counted. The count is a running
    // total, not the number since the last call.
    drain();
    std::size_t n = 0;
    for (const auto& d : backend->delivered())
      if (d.label == label && d.event == event) ++n;
    return n;
  }
};

// A scratch folder with files made on request.
struct Folder {
  std::filesystem::path root;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vxl-quick-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in `pattern`, hence the writable buffer.
    root = ::mkdtemp(pattern.data());
  }
  ~Folder() {
    std::error_code ignored;
    // The error_code form does not throw for a file it cannot remove, which a destructor must not
    // do.
    std::filesystem::remove_all(root, ignored);
  }
  // The default content makes the file non-empty; pass "" for an empty one. An existing file is
  // overwritten.
  std::string file(const std::string& name, const std::string& content = "x") const {
    auto path = root / name;
    std::ofstream(path) << content;
    return path.string();
  }
  // Creates nothing, so it also serves for names that must be missing.
  std::string path(const std::string& name) const { return (root / name).string(); }
};

}  // namespace vxl::testing
