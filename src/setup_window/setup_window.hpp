#pragma once
// The tool-setup window: opening it (first run, or the window sizes from Settings), finishing
// the setup, previewing a main-window size beside it, and what its closing does.
#include <expected>
#include <string>

#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

namespace vxl::setup_window {

inline constexpr std::string_view kSetupClosedEvent = "tools://setup-closed";
inline constexpr std::string_view kSettingsFile = "settings.json";

void register_setup_window_commands(shell::CommandTable& table);

// Its window handler (on_setup_window_event). Once, before the first window; reads the tool
// installation's state record, which must be managed by then.
void install(shell::Shell& shell);

// Records `tool_setup_seen` in settings.json and saves it at once.
[[nodiscard]] Result<void> remember_tool_setup_seen(shell::App& app);

// A close while tools install is kept open and asks the install to stop; otherwise the setup
// counts as seen. When the window is gone `main` hears of it and comes back.
void on_setup_window_event(shell::App& app, const shell::WindowEvent& event);

}  // namespace vxl::setup_window
