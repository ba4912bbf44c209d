#pragma once
// The main window's size presets and the pure geometry over them: the nearest preset to a
// size, and the preset (or reduced size) that fits a monitor's work area.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/window.hpp"
#include "platform/result.hpp"

namespace vxl::window_preferences {

// In comparison order: ties keep the earlier preset.
enum class Preset : std::uint8_t {
  Original,
  Square,
  SquareWide,
  SquareTall,
  SmallSquare,
  SmallSquareWide,
  SmallSquareTall,
  CompactLandscape,
  CompactPortrait,
};

inline constexpr std::size_t kPresetCount = 9;

struct PresetInfo {
  Preset preset;
  std::string_view wire;   // the store's and the commands' name
  std::string_view debug;  // the name log lines use
  double width;
  double height;
};

const std::array<PresetInfo, kPresetCount>& preset_table();
const PresetInfo& preset_info(Preset preset);

// The wire name as a JSON string value, as the store keeps it.
Json preset_name(Preset preset);
std::optional<Preset> preset_from_wire(std::string_view wire);
// The command argument reader: a JSON string naming a preset, else the refusal reason.
[[nodiscard]] Result<Preset> read_preset(const Json& value);

struct Area {
  double width = 0;
  double height = 0;
};

// The room a monitor offers the main window: its work area in logical pixels less 32 × 64;
// none unless both are finite and positive.
std::optional<Area> available_area(const shell::Monitor& monitor);

// The nearest preset to a logical size; none for a size that is not finite and positive.
std::optional<Preset> classify_window_preset(double width, double height);

struct FittedPreset {
  Preset preset;
  double width;
  double height;
  bool operator==(const FittedPreset&) const = default;
};

// The preset itself when it fits the area (or there is no usable area), else the nearest one
// that fits, else the preset reduced with its own aspect ratio.
FittedPreset fit_preset_size(Preset preset, std::optional<Area> area);

}  // namespace vxl::window_preferences
