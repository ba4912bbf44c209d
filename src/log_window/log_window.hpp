#pragma once
// The log window mirror: `main` publishes its whole log text, the native side keeps it with a
// revision and pushes every copy to the `log` window, which reads the stored copy at start.
#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/shell.hpp"

namespace vxl::log_window {

inline constexpr std::string_view kSnapshotEvent = "log://snapshot";

void register_log_window_commands(shell::CommandTable& table);

// Its state record and its window handler (close_log_window). Once, before the first window.
void install(shell::Shell& shell);

// When `main` is destroyed the log window closes and the text is emptied (the revision stays).
void close_log_window(shell::App& app, const shell::WindowEvent& event);

}  // namespace vxl::log_window
