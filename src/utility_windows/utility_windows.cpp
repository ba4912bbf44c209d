/*
 * Adds two commands to the table, one of which resizes the calling window to the content height
 * its page reports. The window's sizes are divided by its scale factor, `fit_utility_height` picks
 * the height from them, and the window is then resized and centred.
 */
#include "utility_windows/utility_windows.hpp"

#include "shell/app.hpp"
#include "platform/result.hpp"
#include "utility_windows/utility_fit.hpp"

namespace vxl::utility_windows {

namespace {

using shell::Call;

constexpr std::string_view kFitRefusal = "Only utility windows can fit their content";

Result<Json> fit_utility_window(Call& call) {
  double requested = VXL_TRY(call.number("height"));
  auto minimum = fit_minimum_height(call.label());
  // The labels in the command's window rule must match the table behind this call: one added to
  // the rule alone would be refused here.
  if (!minimum) return std::unexpected(std::string(kFitRefusal));
  auto& windows = call.app().windows();
  const auto& label = call.label();
  double scale = VXL_TRY(windows.scale_factor(label));
  auto inner = VXL_TRY(windows.inner_size(label));
  auto outer = VXL_TRY(windows.outer_size(label));
  auto monitor = VXL_TRY(windows.current_monitor(label));
  std::optional<double> work_height;
  // A work area 2160 high at scale 1.5 gives 1440. With no monitor this stays empty and the fit
  // caps the height at 800.
  if (monitor) work_height = monitor->work_size.height / monitor->scale;
  auto height = VXL_TRY(fit_utility_height({.requested = requested,
                                            .minimum = *minimum,
                                            .inner_height = inner.height / scale,
                                            .outer_height = outer.height / scale,
                                            .work_height = work_height}));
  // Null is also the answer after a resize, so the page cannot tell the two apart.
  if (!height) return Json(nullptr);
  // The width goes back in the same logical units, unchanged. Centring comes second because it
  // depends on the new height.
  VXL_TRY(windows.set_size(label, {inner.width / scale, *height}));
  VXL_TRY(windows.center(label));
  return Json(nullptr);
}

}  // namespace

void register_utility_windows_commands(shell::CommandTable& table) {
  // The windows that size themselves (utility_fit's table); the argument binds first.
  table.add({.name = "fit_utility_window",
             .mode = shell::Mode::Sync,
             .windows = shell::WindowRule{.labels = {"right-click-setup", "update"},
                                          .refusal = std::string(kFitRefusal),
                                          .check = shell::WindowCheck::AfterArguments},
             .args = {shell::arg::number("height")},
             .body = fit_utility_window});
  // There is no notification-settings page to open on this platform.
  table.add({.name = "open_notification_settings", .mode = shell::Mode::Sync, .body = [](Call&) -> Result<Json> {
               return Json(nullptr);
             }});
}

}  // namespace vxl::utility_windows
