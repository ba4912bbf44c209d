/*
 * Looks up window size presets in one fixed table and compares sizes by shape first and area
 * second. Classifying a size and fitting a preset into a monitor's area share that comparison, so
 * both rank presets alike. Sizes are checked to be finite and positive before they reach its
 * logarithms.
 */
#include "window_preferences/preset.hpp"

#include <fmt/format.h>

#include "shell/command.hpp"

#include <algorithm>
#include <cmath>
#include "platform/result.hpp"

namespace vxl::window_preferences {

namespace {

// Rows must stand in the enum's order because preset_info indexes them by enum value, and searches
// scan from the top, so an earlier row wins a tie.
constexpr std::array<PresetInfo, kPresetCount> kPresets{{
    {Preset::Original, "original", "Original", 860, 305},
    {Preset::Square, "square", "Square", 720, 720},
    {Preset::SquareWide, "square-wide", "SquareWide", 800, 640},
    {Preset::SquareTall, "square-tall", "SquareTall", 640, 800},
    {Preset::SmallSquare, "small-square", "SmallSquare", 500, 500},
    {Preset::SmallSquareWide, "small-square-wide", "SmallSquareWide", 500, 400},
    {Preset::SmallSquareTall, "small-square-tall", "SmallSquareTall", 400, 500},
    {Preset::CompactLandscape, "compact-landscape", "CompactLandscape", 540, 360},
    {Preset::CompactPortrait, "compact-portrait", "CompactPortrait", 360, 540},
}};

// Sizes closer than this in aspect count as equally shaped; the area then decides.
constexpr double kTie = 1e-9;

struct Distance {
  double aspect;
  double area;
};

// Logarithms make the measure symmetric: twice as wide and half as wide are both ln 2, about
// 0.693, away. Both sizes must be positive.
Distance distance(double w, double h, const PresetInfo& p) {
  return {std::fabs(std::log((w / h) / (p.width / p.height))), std::fabs(std::log((w * h) / (p.width * p.height)))};
}

// For 550 × 550, Square and SmallSquare tie on aspect at 0; the area distances are about 0.539 and
// 0.191, so SmallSquare is nearer. A full tie returns false and keeps the current best.
bool nearer(const Distance& candidate, const Distance& best) {
  if (best.aspect - kTie > candidate.aspect) return true;
  return std::fabs(candidate.aspect - best.aspect) < kTie && best.area > candidate.area;
}

bool usable(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

const std::array<PresetInfo, kPresetCount>& preset_table() { return kPresets; }

const PresetInfo& preset_info(Preset preset) { return kPresets[static_cast<std::size_t>(preset)]; }

Json preset_name(Preset preset) { return Json(std::string(preset_info(preset).wire)); }

std::optional<Preset> preset_from_wire(std::string_view wire) {
  for (const auto& p : kPresets)
    if (p.wire == wire) return p.preset;
  return std::nullopt;
}

// The name must match exactly, case included; the refusal lists the accepted names in table order.
Result<Preset> read_preset(const Json& value) {
  if (!value.is_string()) return std::unexpected(shell::invalid_type(value, "a preset name"));
  auto text = value.get<std::string>();
  if (auto preset = preset_from_wire(text)) return *preset;
  std::string expected;
  for (const auto& p : kPresets) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", p.wire);
  return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", text, expected));
}

// A 1920 × 1080 work area at scale 1.5 gives 1280 - 32 = 1248 by 720 - 64 = 656. A zero scale
// yields a non-finite size, which the check turns into none.
std::optional<Area> available_area(const shell::Monitor& monitor) {
  Area area{monitor.work_size.width / monitor.scale - 32, monitor.work_size.height / monitor.scale - 64};
  if (!usable(area.width) || !usable(area.height)) return std::nullopt;
  return area;
}

std::optional<Preset> classify_window_preset(double width, double height) {
  if (!usable(width) || !usable(height)) return std::nullopt;
  const PresetInfo* best = &kPresets[0];
  Distance best_distance = distance(width, height, *best);
  for (std::size_t i = 1; i < kPresets.size(); ++i) {
    Distance d = distance(width, height, kPresets[i]);
    if (nearer(d, best_distance)) {
      best = &kPresets[i];
      best_distance = d;
    }
  }
  return best->preset;
}

// In a 1248 × 656 area, Square at 720 high is skipped and SmallSquare, with the same shape, is
// chosen. A wanted preset that fits wins by itself, being at distance 0 in both measures.
FittedPreset fit_preset_size(Preset preset, std::optional<Area> area) {
  const PresetInfo& wanted = preset_info(preset);
  if (!area || !usable(area->width) || !usable(area->height)) return {preset, wanted.width, wanted.height};

  const PresetInfo* best = nullptr;
  Distance best_distance{};
  for (const auto& candidate : kPresets) {
    if (candidate.width > area->width || candidate.height > area->height) continue;
    Distance d = distance(wanted.width, wanted.height, candidate);
    if (!best || nearer(d, best_distance)) {
      best = &candidate;
      best_distance = d;
    }
  }
  if (best) return {best->preset, best->width, best->height};

  // Reached when no preset fits. Original in a 344 × 300 area scales by min(0.4, 0.98) to 344 ×
  // 122; rounding down keeps the size inside the area, and the result still carries the requested
  // preset.
  double scale = std::min({area->width / wanted.width, area->height / wanted.height, 1.0});
  return {preset, std::floor(wanted.width * scale), std::floor(wanted.height * scale)};
}

}  // namespace vxl::window_preferences
