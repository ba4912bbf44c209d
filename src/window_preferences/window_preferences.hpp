#pragma once
// The main window's remembered size: restored when `main` is built, recorded as the nearest
// preset when the user resizes it, and applied on request (the setup window's size preview).
#include <expected>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/shell.hpp"
#include "shell/window.hpp"
#include "window_preferences/preset.hpp"
#include "platform/result.hpp"

namespace vxl::window_preferences {

inline constexpr std::string_view kWindowStateFile = "window-state.json";
inline constexpr std::string_view kPresetKey = "preset";

// Fits the preset to the window's monitor, leaves maximised state, sets the inner size and
// stores the preset at once. Answers the applied logical size. Main thread.
[[nodiscard]] Result<shell::Size> apply_window_preset(shell::App& app, std::string_view label, Preset preset);

// Builds `main` from its configuration entry at the remembered preset's size (fitted to the
// primary monitor), "small-square" when none is stored. Main thread.
[[nodiscard]] Result<void> restore_window_preset(shell::App& app, const shell::WindowConfig& entry);

// Remembers user resizes of `main` and saves the file when `main` is asked to close.
void on_main_window_event(shell::App& app, const shell::WindowEvent& event);

struct Options {
  // The configuration's entry for `main` (none: opening it fails with a sentence saying so).
  std::optional<shell::WindowConfig> main_window;
};

// Its state record and its window handler (on_main_window_event). Once, before the first
// window.
void install(shell::Shell& shell, const Options& options);

// Shows and focuses `main`, building it through restore_window_preset when it does not
// exist. Main thread.
[[nodiscard]] Result<void> open_main_window(shell::App& app);

}  // namespace vxl::window_preferences
