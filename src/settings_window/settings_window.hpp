#pragma once
// The settings window mirror: `main` publishes an opaque snapshot of its settings panel, the
// native side keeps it with a revision and relays it to `settings`, and every edit made in
// `settings` travels back to `main` as a settings action.
#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/shell.hpp"

namespace vxl::settings_window {

inline constexpr std::string_view kSnapshotEvent = "settings://snapshot";
inline constexpr std::string_view kActionEvent = "settings://action";

void register_settings_window_commands(shell::CommandTable& table);

// Its state record and its window handler (close_settings_window). Once, before the first
// window.
void install(shell::Shell& shell);

// When `main` is destroyed the settings window closes and the data is dropped (the revision
// stays).
void close_settings_window(shell::App& app, const shell::WindowEvent& event);

}  // namespace vxl::settings_window
