/*
 * Gathers evidence about the machine's GL and turns the verdict into settings for the web engine.
 * The nodes from find_render_nodes feed cpu_painting_reason; engine_painting takes the verdict as
 * a plain flag and weighs it against the user's variables.
 */
#include "shell/cpu_painting.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace vxl::shell {

namespace {

// Kernel drivers that make render nodes without any GPU behind them.
constexpr std::array<std::string_view, 2> kSoftwareDrivers{"vgem", "vkms"};

bool software_driver(const RenderNode& node) {
  return std::find(kSoftwareDrivers.begin(), kSoftwareDrivers.end(), node.driver) != kSoftwareDrivers.end();
}

}  // namespace

std::vector<RenderNode> find_render_nodes(const std::filesystem::path& dev_dri, const std::filesystem::path& sys_drm) {
  std::vector<RenderNode> nodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dev_dri, error)) {
    auto name = entry.path().filename().string();
    if (!name.starts_with("renderD")) continue;
    RenderNode node{.name = name, .driver = {}};
    // The link's last component is the driver name: a target ending in "drivers/i915" gives
    // "i915". An unreadable link leaves the name empty.
    auto driver = std::filesystem::read_symlink(sys_drm / name / "device" / "driver", error);
    if (!error) node.driver = driver.filename().string();
    nodes.push_back(std::move(node));
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(nodes.begin(), nodes.end(), [](const RenderNode& a, const RenderNode& b) { return a.name < b.name; });
  return nodes;
}

std::optional<std::string> cpu_painting_reason(const std::vector<RenderNode>& render_nodes,
                                               const std::function<DisplayGl()>& display_gl) {
  // Must precede the next test, because all_of is true for an empty list and would give the wrong
  // reason.
  if (render_nodes.empty()) return "no GPU render node";
  if (std::all_of(render_nodes.begin(), render_nodes.end(), software_driver))
    return "only render nodes of software drivers";
  // Without a probe the GL counts as hardware. A node with an unknown driver also gets this far.
  switch (display_gl ? display_gl() : DisplayGl::Hardware) {
    case DisplayGl::Software: return "the display's GL is a software rasteriser";
    case DisplayGl::Missing: return "the display has no GL";
    case DisplayGl::Hardware: break;
  }
  return std::nullopt;
}

EnginePainting engine_painting(bool software_gl, const std::function<bool(const char* variable)>& user_set) {
  if (!software_gl) return {};
  // Either variable is enough to leave compositing alone.
  bool compositing_given = std::any_of(kCompositingVariables.begin(), kCompositingVariables.end(), user_set);
  return {.set_cpu_painting = !user_set(kCpuPaintingVariable), .compositing_off = !compositing_given};
}

}  // namespace vxl::shell
