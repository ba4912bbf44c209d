#include "window_preferences/window_preferences.hpp"

#include <fmt/format.h>

#include <cmath>

#include "shell/log.hpp"
#include "platform/result.hpp"
#include "window_preferences/preferences_state.hpp"
#include "window_preferences/stores.hpp"

namespace vxl::window_preferences {

namespace {

using namespace std::chrono_literals;

// Saving a quarter second after the last change spares the disk while the user drags the
// window edge; the close and apply paths save at once.
constexpr auto kAutoSave = 250ms;

auto log() { return shell::logger("app_lib::window_preferences"); }

Result<std::shared_ptr<shell::Store>> open_window_state(shell::App& app) {
  return open_store(app, kWindowStateFile, kAutoSave);
}

std::optional<Area> area_of(const std::optional<shell::Monitor>& monitor) {
  if (!monitor || !std::isfinite(monitor->scale) || monitor->scale <= 0) return std::nullopt;
  return available_area(*monitor);
}

void record_resize(shell::App& app, const shell::WindowEvent& event) {
  auto& prefs = app.state<WindowPreferences>();
  {
    auto data = prefs.lock.lock();
    if (!data || !(*data)->tracking) return;
  }
  auto& windows = app.windows();
  // No window of this program can enter full-screen mode (no grant or command offers it), so
  // minimised, maximised and hidden are the states whose size says nothing about the user's
  // choice.
  auto minimized = windows.is_minimized(event.label);
  if (!minimized || *minimized) return;
  auto maximized = windows.is_maximized(event.label);
  if (!maximized || *maximized) return;
  auto visible = windows.is_visible(event.label);
  if (!visible || !*visible) return;
  auto scale = windows.scale_factor(event.label);
  if (!scale || !std::isfinite(*scale) || *scale <= 0) return;
  auto preset = classify_window_preset(event.size.width / *scale, event.size.height / *scale);
  if (!preset) return;

  // Held to the end, so two resizes cannot both decide to write.
  auto data = prefs.lock.lock();
  if (!data || (*data)->remembered == preset) return;
  auto file = open_window_state(app);
  if (!file) {
    log()->warn("Could not remember window preset: {}", file.error());
    return;
  }
  (*file)->set(kPresetKey, preset_name(*preset));
  (*data)->remembered = *preset;
}

void save_on_close(shell::App& app) {
  auto file = open_window_state(app);
  if (!file) return;
  if (auto saved = (*file)->save(); !saved) log()->warn("Could not save window preference: {}", saved.error());
}

}  // namespace

Result<shell::Size> apply_window_preset(shell::App& app, std::string_view label, Preset preset) {
  auto& windows = app.windows();
  std::optional<Area> area;
  if (auto monitor = windows.current_monitor(label)) area = area_of(*monitor);
  FittedPreset fitted = fit_preset_size(preset, area);
  // Full-screen mode cannot be entered in this program, so only maximised state is left.
  VXL_TRY(windows.unmaximize(label));
  VXL_TRY(windows.set_size(label, {fitted.width, fitted.height}));
  auto file = VXL_TRY(open_window_state(app));
  file->set(kPresetKey, preset_name(fitted.preset));
  VXL_TRY(file->save());
  if (auto data = app.state<WindowPreferences>().lock.lock()) (*data)->remembered = fitted.preset;
  return shell::Size{fitted.width, fitted.height};
}

Result<void> restore_window_preset(shell::App& app, const shell::WindowConfig& entry) {
  Preset stored = Preset::SmallSquare;
  if (auto file = open_window_state(app)) {
    if (auto value = (*file)->get(kPresetKey); value && value->is_string())
      stored = preset_from_wire(value->get<std::string>()).value_or(Preset::SmallSquare);
  } else {
    log()->warn("Could not read window preference: {}", file.error());
  }
  FittedPreset fitted = fit_preset_size(stored, area_of(app.windows().primary_monitor()));

  auto& prefs = app.state<WindowPreferences>();
  if (auto data = prefs.lock.lock()) {
    (*data)->tracking = false;
    (*data)->remembered = fitted.preset;
  }
  shell::WindowConfig definition = entry;
  definition.width = fitted.width;
  definition.height = fitted.height;
  VXL_TRY(app.windows().build(definition));
  if (auto data = prefs.lock.lock()) (*data)->tracking = true;
  log()->info("Restored main window preset {}: {} \u00d7 {}", preset_info(fitted.preset).debug, fitted.width,
              fitted.height);
  return {};
}

void on_main_window_event(shell::App& app, const shell::WindowEvent& event) {
  if (event.label != "main") return;
  if (event.kind == shell::WindowEventKind::Resized) record_resize(app, event);
  if (event.kind == shell::WindowEventKind::CloseRequested) save_on_close(app);
}

Result<void> open_main_window(shell::App& app) {
  auto& windows = app.windows();
  if (windows.exists("main")) {
    // A minimised window would stay out of sight although the user just asked for it.
    VXL_TRY(windows.unminimize("main"));
    VXL_TRY(windows.show("main"));
    return windows.focus("main");
  }
  const auto& entry = app.state<WindowPreferences>().main_window;
  if (!entry) return std::unexpected(std::string("no window labelled main in the configuration"));
  shell::logger("app_lib::quick")->info("Opening the main converter window");
  return restore_window_preset(app, *entry);
}

void install(shell::Shell& shell, const Options& options) {
  shell.states().manage<WindowPreferences>(options.main_window);
  shell.add_window_event_hook(on_main_window_event);
}

}  // namespace vxl::window_preferences
